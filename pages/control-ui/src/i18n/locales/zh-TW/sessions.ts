import type { TranslationOf } from '../../translate';
import type { sessions as english } from '../en/sessions';

export const sessions = {
  filters: {
    activeMinutes: '活動時間（分鐘內）',
    anyTime: '不限',
    limit: '數量上限',
    includeGlobal: '包含全域工作階段',
    includeUnknown: '包含未知工作階段',
  },
  search: '搜尋工作階段',
  selectPage: '選擇本頁',
  deleteSelected: '刪除所選（{count}）',
  total: {
    one: '{count} 個工作階段',
    other: '{count} 個工作階段',
  },
  loadingList: '正在載入工作階段…',
  empty: '暫無工作階段。',
  columns: {
    select: '選擇 {key}',
    key: '鍵',
    label: '標籤',
    kind: '類型',
    updated: '更新時間',
    tokens: 'Token',
    model: '模型',
    thinking: '思考',
    verbose: '詳細程度',
    fast: '快速',
  },
  modelDefault: '預設',
  modelDraftDropped: '為 {keys} 輸入的模型未儲存：該工作階段已不在清單中。',
  inherit: '繼承',
  fastOn: '開',
  fastOff: '關',
  openChat: '聊天',
  checkpointCount: '檢查點（{count}）',
  checkpoints: {
    title: '壓縮檢查點：',
    loading: '正在載入檢查點…',
    empty: '沒有壓縮檢查點。',
    branch: '分支',
    restore: '恢復',
  },
  confirm: {
    deleteTitle: '刪除工作階段',
    delete: '刪除',
    branchTitle: '從檢查點建立分支',
    restoreTitle: '恢復檢查點',
  },
} satisfies TranslationOf<typeof english>;
