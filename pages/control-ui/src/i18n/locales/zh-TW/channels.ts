import type { TranslationOf } from '../../translate';
import type { channels as english } from '../en/channels';

export const channels = {
  gatewayUrlConfirmation: {
    title: '變更閘道位址',
    subtitle: '此頁面位址要求連線到另一個閘道。',
    warning: '僅在信任此位址時確認：不受你控制的閘道能讀取你傳送給它的所有內容。',
  },
  updated: '更新於 {time}',
  probe: '探測',
  probing: '探測中…',
  probeOk: '探測：正常',
  probeFailed: '探測：失敗',
  health: '健康狀況',
  healthOk: '正常',
  healthDegraded: '降級',
  state: {
    configured: '已配置',
    notConfigured: '未配置',
    running: '執行中',
    stopped: '已停止',
    connected: '已連線',
    disconnected: '未連線',
    linked: '已關聯',
    notLinked: '未關聯',
  },
  whatsapp: {
    showQr: '顯示 QR 碼',
    relink: '重新關聯',
    waitForScan: '等待掃碼',
    logOut: '登出',
    qrCode: 'WhatsApp QR 碼',
  },
  nostr: {
    editProfile: '編輯資料',
    saveProfile: '儲存資料',
    importProfile: '從中繼匯入',
    saved: '資料已儲存。',
    imported: '已從中繼匯入；儲存後才會生效。',
    fields: {
      name: '名稱',
      displayName: '顯示名稱',
      about: '簡介',
      picture: '頭像網址',
      banner: '橫幅網址',
      website: '網站',
      nip05: 'NIP-05 標識',
      lud16: '閃電網路地址',
    },
  },
  configTitle: '頻道設定',
} satisfies TranslationOf<typeof english>;
