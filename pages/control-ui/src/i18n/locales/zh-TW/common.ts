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
} satisfies TranslationOf<typeof english>;
