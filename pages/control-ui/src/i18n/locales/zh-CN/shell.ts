import type { TranslationOf } from '../../translate';
import type * as english from '../en/shell';

export const nav = {
  chat: '聊天',
  control: '控制',
  agent: '代理',
  settings: '设置',
  tools: '工具',
} satisfies TranslationOf<typeof english.nav>;

export const tabs = {
  chat: '聊天',
  overview: '概览',
  instances: '实例',
  sessions: '会话',
  usage: '使用情况',
  cron: '定时任务',
  agents: '代理',
  skills: '技能',
  nodes: '节点',
  config: '配置',
  darazor: 'AI大模型接入',
  messages: '消息设置',
  systemSettings: '系统设置',
  debug: '调试',
  logs: '日志',
  terminal: '终端',
  channels: '频道',
  communications: '通信',
  appearance: '外观',
  automation: '自动化',
  infrastructure: '基础设施',
  aiAgents: 'AI 与代理',
} satisfies TranslationOf<typeof english.tabs>;

export const subtitles = {
  chat: '通过网关与助手对话。',
  overview: '网关状态、入口与健康概况。',
  instances: '连接到网关的客户端和节点。',
  sessions: '查看活动会话并调整各会话的设置。',
  usage: 'Token 用量与费用的变化。',
  cron: '安排周期性或一次性的代理运行。',
  agents: '管理代理的工作区、工具和身份。',
  skills: '管理代理可用的技能。',
  nodes: '已配对的设备、其能力与命令权限。',
  config: '安全地编辑网关配置。',
  darazor: '配置和管理 AI 大模型接入设置。',
  messages: '配置消息频道及其凭据。',
  systemSettings: '配置系统级别的设置和参数。',
  debug: '网关快照、事件与手动 RPC 调用。',
  logs: '实时查看网关日志。',
  terminal: '带有网关环境的命令行终端。',
  channels: '频道状态与登录。',
  communications: '频道、消息、广播、语音与音频设置。',
  appearance: '主题、圆角与语言。',
  automation: '命令、钩子、定时任务与插件。',
  infrastructure: '网关、网络、发现与浏览器设置。',
  aiAgents: '代理、模型、技能、工具与记忆。',
} satisfies TranslationOf<typeof english.subtitles>;

export const login = {
  subtitle: '网关控制台',
  passwordPlaceholder: '可选',
  help: {
    startGateway: '在网关所在的主机上启动网关：',
    openDashboard: '用访问链接打开控制台：',
    enterAccess: '或在上面填写 WebSocket 地址和令牌或密码，然后连接。',
    docs: '控制台文档',
  },
} satisfies TranslationOf<typeof english.login>;

export const shell = {
  docs: '文档',
  collapseSidebar: '折叠侧边栏',
  commandPalette: '命令面板',
  colourMode: '颜色模式',
  menu: '菜单',
  palette: {
    placeholder: '输入命令或搜索…',
    noResults: '没有结果',
    descriptions: {
      overview: '网关状态与访问',
      sessions: '活动会话及其设置',
      cron: '定时任务及其运行记录',
      skills: '代理可用的技能',
      config: '网关的配置',
      agents: '代理的工作区、工具与身份',
      shellCommand: '通过助手运行 Shell 命令',
      debugMode: '显示助手的完整输出',
    },
  },
} satisfies TranslationOf<typeof english.shell>;
