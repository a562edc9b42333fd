// What the channel editor offers for each built-in messaging channel: the
// members of its configuration, their labels and inputs, and the order of
// the channel list. Constant data only; the rules that read it live in
// channel-rules.ts.
import type { ChannelConfig } from '../../desktop/commands';

export interface ChannelFormOption {
  value: string;
  label: string;
}

export interface ChannelFormField {
  key: string;
  label: string;
  type: 'text' | 'password' | 'select';
  placeholder?: string;
  required?: true;
  options?: readonly ChannelFormOption[];
}

export type ChannelTheme = 'blue' | 'purple' | 'green' | 'gray';

/** The name of a line icon in channel-icons.ts. */
export type ChannelIconName = 'send' | 'headset' | 'hash' | 'feather' | 'messageCircle' | 'phone' | 'building' | 'bell' | 'bot' | 'help';

export interface ChannelForm {
  name: string;
  icon: ChannelIconName;
  theme: ChannelTheme;
  fields: readonly ChannelFormField[];
  helpText: string;
}

const dmPolicies: readonly ChannelFormOption[] = [
  { value: 'pairing', label: '配对模式' },
  { value: 'open', label: '开放模式' },
  { value: 'disabled', label: '禁用' },
];

const groupPolicies: readonly ChannelFormOption[] = [
  { value: 'allowlist', label: '白名单' },
  { value: 'open', label: '开放' },
  { value: 'disabled', label: '禁用' },
];

const openOrAllowlist: readonly ChannelFormOption[] = [
  { value: 'open', label: '开放' },
  { value: 'allowlist', label: '白名单' },
];

const yesNo: readonly ChannelFormOption[] = [
  { value: 'true', label: '是' },
  { value: 'false', label: '否' },
];

const select = (key: string, label: string, options: readonly ChannelFormOption[]): ChannelFormField => ({ key, label, type: 'select', options });
const text = (key: string, label: string, placeholder: string): ChannelFormField => ({ key, label, type: 'text', placeholder });
const password = (key: string, label: string, placeholder: string): ChannelFormField => ({ key, label, type: 'password', placeholder });
const required = (field: ChannelFormField): ChannelFormField => ({ ...field, required: true });

const dmPolicyField = select('dmPolicy', '私聊策略', dmPolicies);
const allowFromField = (example: string) => text('allowFrom', '私聊白名单 (逗号分隔)', `如: ${example}`);

export const channelForms: Readonly<Record<string, ChannelForm>> = {
  telegram: {
    name: 'Telegram',
    icon: 'send',
    theme: 'blue',
    helpText: '推荐搜索 @BotFather 发送 /newbot 获取 Token',
    fields: [
      required(password('botToken', 'Bot Token', '从 @BotFather 获取')),
      text('userId', 'User ID', '你的 Telegram User ID'),
      dmPolicyField,
      select('groupPolicy', '群组策略', groupPolicies),
      allowFromField('123456789, 987654321'),
      text('groupAllowFrom', '群组白名单 (逗号分隔)', '如: -1001234567890, -1009876543210'),
    ],
  },
  discord: {
    name: 'Discord',
    icon: 'headset',
    theme: 'blue',
    helpText: '从 Discord Developer Portal 获取',
    fields: [
      required(password('token', 'Bot Token', 'Discord Bot Token')),
      text('testChannelId', '测试 Channel ID', '用于发送测试消息的频道 ID (可选)'),
      dmPolicyField,
      allowFromField('123456789012345678'),
    ],
  },
  slack: {
    name: 'Slack',
    icon: 'hash',
    theme: 'purple',
    helpText: '从 Slack API 后台获取',
    fields: [
      required(password('botToken', 'Bot Token', 'xoxb-...')),
      select('mode', '连接模式', [
        { value: 'socket', label: 'Socket Mode（默认）' },
        { value: 'http', label: 'HTTP Events API' },
      ]),
      password('appToken', 'App Token', 'xapp-...（Socket Mode 必填）'),
      password('signingSecret', 'Signing Secret', 'HTTP 模式必填'),
      text('testChannelId', '测试 Channel ID', '可选'),
      select('requireMention', '需要 @提及', yesNo),
      dmPolicyField,
      select('groupPolicy', '群聊策略', [
        { value: 'allowlist', label: '白名单' },
        { value: 'open', label: '开放模式' },
        { value: 'disabled', label: '禁用' },
      ]),
      allowFromField('U1234567, U7654321'),
      text('groupAllowFrom', '群聊白名单 (逗号分隔)', '如: C1234567, C7654321'),
    ],
  },
  feishu: {
    name: '飞书',
    icon: 'feather',
    theme: 'blue',
    helpText: '需要安装并启用开放平台的机器人能力',
    fields: [
      required(text('appId', 'App ID', '飞书应用 App ID')),
      required(password('appSecret', 'App Secret', '飞书应用 App Secret')),
      text('testChatId', '测试 Chat ID', '用于发送测试消息的 chat_id (可选)'),
      password('encryptKey', 'Encrypt Key', '用于 Webhook 模式的消息加密密钥 (可选)'),
      password('verificationToken', 'Verification Token', '用于 Webhook 模式的事件订阅验证令牌 (可选)'),
      select('connectionMode', '连接模式', [
        { value: 'websocket', label: 'WebSocket (推荐)' },
        { value: 'webhook', label: 'Webhook' },
      ]),
      select('domain', '部署区域', [
        { value: 'feishu', label: '国内 (open.feishu.cn)' },
        { value: 'lark', label: '海外 (open.larksuite.com)' },
      ]),
      select('requireMention', '需要 @提及', yesNo),
      dmPolicyField,
      select('groupPolicy', '群组策略', groupPolicies),
      allowFromField('ou_1234567890'),
      text('groupAllowFrom', '群聊白名单 (逗号分隔)', '如: oc_1234567890'),
    ],
  },
  imessage: {
    name: 'iMessage',
    icon: 'messageCircle',
    theme: 'green',
    helpText: '支持本机 macOS，或通过 SSH 连接远程 Mac 上的 imsg',
    fields: [
      dmPolicyField,
      select('groupPolicy', '群组策略', groupPolicies),
      allowFromField('+8613800138000'),
      text('groupAllowFrom', '群聊白名单 (逗号分隔)', '群组 ID'),
      text('cliPath', 'imsg 命令路径', '本机 imsg 路径，或 SSH 包装脚本路径'),
      text('remoteHost', '远程 Mac 主机', '可选，如: user@mac-mini.local，用于远程附件拉取'),
      text('dbPath', 'chat.db 路径', '可选 (如果由于权限问题失败可以填文件拷贝路径)'),
    ],
  },
  whatsapp: {
    name: 'WhatsApp',
    icon: 'phone',
    theme: 'green',
    helpText: '登录成功后支持发送和接收',
    fields: [
      dmPolicyField,
      select('groupPolicy', '群组策略', groupPolicies),
      allowFromField('8613800138000@s.whatsapp.net'),
      text('groupAllowFrom', '群聊白名单 (逗号分隔)', '如: 8613800138000-1612345678@g.us'),
    ],
  },
  wecom: {
    name: '企业微信',
    icon: 'building',
    theme: 'green',
    helpText: '企业微信 AI Bot，使用回调模式接收消息',
    fields: [
      required(password('token', 'Token', '企业微信 AI Bot 回调 Token')),
      password('encodingAesKey', 'EncodingAESKey', '企业微信消息加密密钥 (可选，43位)'),
    ],
  },
  dingtalk: {
    name: '钉钉',
    icon: 'bell',
    theme: 'blue',
    helpText: '钉钉企业内部机器人，使用 Stream 模式，无需公网 IP',
    fields: [
      required(text('clientId', 'Client ID', '钉钉应用 AppKey (Client ID)')),
      required(password('clientSecret', 'Client Secret', '钉钉应用 AppSecret (Client Secret)')),
      text('robotCode', '机器人编码', '可选，用于媒体下载'),
      text('corpId', '企业 ID', '可选，企业 Corp ID'),
      select('messageType', '消息类型', [
        { value: 'markdown', label: 'Markdown' },
        { value: 'card', label: 'AI 卡片' },
      ]),
      text('cardTemplateId', '卡片模板 ID', 'messageType=card 时必填'),
      text('cardTemplateKey', '卡片内容字段', '可选，默认 content'),
      text('agentId', 'Agent ID', '可选，微应用 AgentId'),
      select('dmPolicy', '私聊策略', openOrAllowlist),
      select('groupPolicy', '群聊策略', openOrAllowlist),
      allowFromField('manager1234, user5678'),
    ],
  },
  qqbot: {
    name: 'QQ',
    icon: 'bot',
    theme: 'blue',
    helpText: 'QQ 官方机器人，使用 WebSocket 连接，无需公网 IP',
    fields: [
      required(text('appId', 'App ID', 'QQ 开放平台 AppID')),
      required(password('clientSecret', 'App Secret', 'QQ 开放平台 AppSecret')),
      select('markdownSupport', 'Markdown 消息', [
        { value: 'false', label: '关闭' },
        { value: 'true', label: '开启 (需要平台权限)' },
      ]),
      select('dmPolicy', '私聊策略', openOrAllowlist),
      text('allowFrom', '私聊/群组白名单 (逗号分隔)', '如: 123456789'),
    ],
  },
  default: {
    name: '未知平台',
    icon: 'help',
    theme: 'gray',
    helpText: '未知的通讯平台配置',
    fields: [dmPolicyField, select('groupPolicy', '群组策略', groupPolicies)],
  },
};

/** The row of the channel's own type, none for a type without one. */
export function ownChannelForm(channelType: string | undefined): ChannelForm | undefined {
  if (channelType === undefined || channelType === 'default') return undefined;
  return Object.hasOwn(channelForms, channelType) ? channelForms[channelType] : undefined;
}

/** The row a channel is shown with: its own, else the default row. */
export function shownChannelForm(channelType: string | undefined): ChannelForm {
  return ownChannelForm(channelType) ?? channelForms.default;
}

const displayRank: Readonly<Record<string, number>> = {
  wecom: 0,
  dingtalk: 1,
  feishu: 2,
  whatsapp: 3,
  discord: 4,
  slack: 5,
  imessage: 6,
  telegram: 7,
  qqbot: 8,
};

/** The channel list in display order; other types last, equal ranks in their given order. */
export function sortChannelsForDisplay(channels: readonly ChannelConfig[]): ChannelConfig[] {
  const rank = (channel: ChannelConfig) => (Object.hasOwn(displayRank, channel.channel_type) ? displayRank[channel.channel_type] : 99);
  return [...channels].sort((a, b) => rank(a) - rank(b));
}
