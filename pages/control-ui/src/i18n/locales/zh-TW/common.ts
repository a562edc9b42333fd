import type { TranslationOf } from '../../translate';
import type { common as english } from '../en/common';

export const common = {
  connect: '連線',
  confirm: '確認',
  cancel: '取消',
  refresh: '重新整理',
  loading: '載入中…',
  save: '儲存',
  close: '關閉',
  previousPage: '上一頁',
  nextPage: '下一頁',
  notAvailable: '無',
  reload: '重新載入',
  saving: '儲存中…',
  unsavedChanges: '未儲存的變更',
  discardChanges: '放棄變更',
  edit: '編輯',
  add: '新增',
  remove: '刪除',
  copy: '複製',
  yes: '是',
  no: '否',
  loadMore: '載入更多',
} satisfies TranslationOf<typeof english>;
