import type { TranslationOf } from '../../translate';
import type { channels as english } from '../en/channels';

export const channels = {
  gatewayUrlConfirmation: {
    title: '更改网关地址',
    subtitle: '此页面地址要求连接到另一个网关。',
    warning: '仅在信任此地址时确认：不受你控制的网关能读取你发送给它的全部内容。',
  },
  updated: '更新于 {time}',
  probe: '探测',
  probing: '探测中…',
  probeOk: '探测：正常',
  probeFailed: '探测：失败',
  health: '健康状况',
  healthOk: '正常',
  healthDegraded: '降级',
  state: {
    configured: '已配置',
    notConfigured: '未配置',
    running: '运行中',
    stopped: '已停止',
    connected: '已连接',
    disconnected: '未连接',
    linked: '已关联',
    notLinked: '未关联',
  },
  whatsapp: {
    showQr: '显示二维码',
    relink: '重新关联',
    waitForScan: '等待扫码',
    logOut: '登出',
    qrCode: 'WhatsApp 二维码',
  },
  nostr: {
    editProfile: '编辑资料',
    saveProfile: '保存资料',
    importProfile: '从中继导入',
    saved: '资料已保存。',
    imported: '已从中继导入；保存后才会生效。',
    fields: {
      name: '名称',
      displayName: '显示名称',
      about: '简介',
      picture: '头像地址',
      banner: '横幅地址',
      website: '网站',
      nip05: 'NIP-05 标识',
      lud16: '闪电网络地址',
    },
  },
  configTitle: '频道设置',
} satisfies TranslationOf<typeof english>;
