import type { TranslationOf } from '../../translate';
import type { logs as english } from '../en/logs';

export const logs = {
  filter: '筛选日志',
  levels: '日志级别',
  autoFollow: '自动跟随',
  exportFiltered: '导出筛选结果',
  exportVisible: '导出可见日志',
  truncated: '日志输出已截断，仅显示最新部分。',
  empty: '暂无日志。',
} satisfies TranslationOf<typeof english>;
