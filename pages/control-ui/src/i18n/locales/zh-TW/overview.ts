import type { TranslationOf } from '../../translate';
import type { overview as english } from '../en/overview';

export const overview = {
  access: {
    title: '閘道存取',
    wsUrl: 'WebSocket 位址',
    token: '閘道權杖',
    password: '密碼（不儲存）',
    sessionKey: '預設工作階段鍵',
    language: '語言',
  },
  snapshot: {
    title: '快照',
    status: '狀態',
    ok: '正常',
    degraded: '降級',
    uptime: '執行時長',
    tickInterval: '節拍間隔',
    milliseconds: '{ms} 毫秒',
    lastChannelRefresh: '頻道上次重新整理',
  },
  counts: {
    title: '統計',
    instances: '實例（最近 5 分鐘）',
    sessions: '工作階段',
    cronJobs: '排程任務',
    schedulerOff: '（排程器已關閉）',
    noWake: '沒有計畫的喚醒',
    nextWake: '下次喚醒 {when}',
    nextWakeOf: '下次喚醒 {when}（{job}）',
    models: '模型',
    skills: '技能',
    usage: '用量（7 天）',
    usageValue: {
      one: '{tokens} Token · {cost}',
      other: '{tokens} Token · {cost}',
    },
    lastHeartbeat: '最近心跳',
    noHeartbeat: '尚無',
    gatewayVersion: '閘道版本',
  },
  notes: {
    title: '說明',
    storage: '權杖和閘道位址按閘道儲存在此瀏覽器中；密碼只保留到頁面關閉。',
    tabs: '工作階段、排程任務和用量各有自己的分頁，顯示完整列表。',
  },
  logs: {
    title: '最近的日誌',
    empty: '暫無日誌。',
  },
  hints: {
    pairing: '此瀏覽器尚未與閘道配對。請在閘道上批准它的配對請求（節點，待處理裝置），然後重新連線。',
    auth: '閘道拒絕了憑證。請檢查上面的閘道權杖或密碼，然後重新連線。',
    insecure: '此頁面透過明文 HTTP 提供，瀏覽器無法提供裝置身分。請從 localhost 或透過 HTTPS 開啟。',
  },
} satisfies TranslationOf<typeof english>;
