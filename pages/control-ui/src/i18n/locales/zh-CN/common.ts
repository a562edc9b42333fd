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
} satisfies TranslationOf<typeof english>;
