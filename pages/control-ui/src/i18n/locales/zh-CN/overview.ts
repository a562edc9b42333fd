import type { TranslationOf } from '../../translate';
import type { overview as english } from '../en/overview';

export const overview = {
  access: {
    title: '网关访问',
    wsUrl: 'WebSocket 地址',
    token: '网关令牌',
    password: '密码（不保存）',
    sessionKey: '默认会话键',
    language: '语言',
  },
  snapshot: {
    title: '快照',
    status: '状态',
    ok: '正常',
    degraded: '降级',
    uptime: '运行时长',
    tickInterval: '节拍间隔',
    milliseconds: '{ms} 毫秒',
    lastChannelRefresh: '频道上次刷新',
  },
  counts: {
    title: '统计',
    instances: '实例（最近 5 分钟）',
    sessions: '会话',
    cronJobs: '定时任务',
    schedulerOff: '（调度器已关闭）',
    noWake: '没有计划的唤醒',
    nextWake: '下次唤醒 {when}',
    nextWakeOf: '下次唤醒 {when}（{job}）',
    models: '模型',
    skills: '技能',
    usage: '用量（7 天）',
    usageValue: {
      one: '{tokens} Token · {cost}',
      other: '{tokens} Token · {cost}',
    },
    lastHeartbeat: '最近心跳',
    noHeartbeat: '尚无',
    gatewayVersion: '网关版本',
  },
  notes: {
    title: '说明',
    storage: '令牌和网关地址按网关保存在此浏览器中；密码只保留到页面关闭。',
    tabs: '会话、定时任务和用量各有自己的标签页，显示完整列表。',
  },
  logs: {
    title: '最近的日志',
    empty: '暂无日志。',
  },
  hints: {
    pairing: '此浏览器尚未与网关配对。请在网关上批准它的配对请求（节点，待处理设备），然后重新连接。',
    auth: '网关拒绝了凭据。请检查上面的网关令牌或密码，然后重新连接。',
    insecure: '此页面通过明文 HTTP 提供，浏览器无法提供设备身份。请从 localhost 或通过 HTTPS 打开。',
  },
} satisfies TranslationOf<typeof english>;
