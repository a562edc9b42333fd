import type { TranslationOf } from '../../translate';
import type { logs as english } from '../en/logs';

export const logs = {
  filter: '篩選日誌',
  levels: '日誌等級',
  autoFollow: '自動跟隨',
  exportFiltered: '匯出篩選結果',
  exportVisible: '匯出可見日誌',
  truncated: '日誌輸出已截斷，僅顯示最新部分。',
  empty: '暫無日誌。',
} satisfies TranslationOf<typeof english>;
