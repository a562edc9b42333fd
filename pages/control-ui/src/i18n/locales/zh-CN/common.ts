import type { TranslationOf } from '../../translate';
import type { common as english } from '../en/common';

export const common = {
  connect: '连接',
  confirm: '确认',
  cancel: '取消',
  refresh: '刷新',
  loading: '加载中…',
  save: '保存',
  close: '关闭',
  previousPage: '上一页',
  nextPage: '下一页',
  notAvailable: '无',
  reload: '重新加载',
  saving: '保存中…',
  unsavedChanges: '未保存的更改',
  discardChanges: '放弃更改',
  edit: '编辑',
  add: '添加',
  remove: '删除',
  copy: '复制',
  yes: '是',
  no: '否',
  loadMore: '加载更多',
} satisfies TranslationOf<typeof english>;
