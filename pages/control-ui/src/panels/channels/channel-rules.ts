// The channel editor's pure rules over the form table: default direct-message
// policy, allow lists, when the pairing block shows, what is checked before
// a save and when a channel counts as configured. They send and change nothing.
import type { ChannelConfig } from '../../desktop/commands';
import { ownChannelForm, shownChannelForm } from './channel-forms';

type Config = Record<string, unknown>;

// The personal-chat channels: their direct messages default to pairing, and
// an open policy must say so with a "*" in the allow list.
const PAIRING_BY_DEFAULT = new Set(['telegram', 'discord', 'slack', 'feishu', 'imessage', 'whatsapp']);
const OPEN_NEEDS_WILDCARD = PAIRING_BY_DEFAULT;

/** Absent, not a text, or empty after trimming. */
const isBlank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
/** A text trimmed; any other value counts as empty. */
const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function getDefaultDmPolicy(channelType: string): 'pairing' | undefined {
  return PAIRING_BY_DEFAULT.has(channelType) ? 'pairing' : undefined;
}

/** A comma-separated text as trimmed, non-empty entries; anything but a text gives none. */
export function parseAllowlist(value: unknown): string[] {
  if (typeof value !== 'string') return [];
  return value.split(',').map((entry) => entry.trim()).filter((entry) => entry !== '');
}

export function shouldShowPairing(channelType: string, dmPolicy: string | null | undefined): boolean {
  const policy = (dmPolicy ?? '').trim() || getDefaultDmPolicy(channelType);
  if (policy !== 'pairing') return false;
  const field = shownChannelForm(channelType).fields.find((candidate) => candidate.key === 'dmPolicy');
  return field?.options?.some((option) => option.value === 'pairing') ?? false;
}

// The first required field of the type's own row left blank, as its error text.
function missingRequiredField(channelType: string, config: Config): string | undefined {
  for (const field of ownChannelForm(channelType)?.fields ?? []) {
    if (!field.required) continue;
    if (channelType === 'qqbot' && field.key === 'clientSecret' && !isBlank(config.clientSecretFile)) continue;
    if (isBlank(config[field.key])) return `${field.label} is required`;
  }
  return undefined;
}

function dmPolicyProblem(channelType: string, policy: string, allowFrom: unknown): string | undefined {
  const allowlist = parseAllowlist(allowFrom);
  if (policy === 'allowlist' && allowlist.length === 0) return '白名单模式需要配置私聊白名单';
  if (policy === 'open' && OPEN_NEEDS_WILDCARD.has(channelType) && !allowlist.includes('*')) return '开放模式需要在私聊白名单中添加 *';
  return undefined;
}

// What a connection or message mode asks for beyond the required fields.
function modeProblem(channelType: string, config: Config): string | undefined {
  switch (channelType) {
    case 'slack': {
      if (isBlank(config.botToken)) return 'Bot Token 为必填项';
      const mode = trimmedText(config.mode) || 'socket';
      if (mode === 'http') return isBlank(config.signingSecret) ? 'HTTP 模式需要配置 Signing Secret' : undefined;
      return isBlank(config.appToken) ? 'Socket 模式需要配置 App Token' : undefined;
    }
    case 'feishu':
      if ((trimmedText(config.connectionMode) || 'websocket') !== 'webhook') return undefined;
      if (isBlank(config.verificationToken)) return 'Webhook 模式需要配置 Verification Token';
      return isBlank(config.encryptKey) ? 'Webhook 模式需要配置 Encrypt Key' : undefined;
    case 'wecom': {
      const key = trimmedText(config.encodingAesKey);
      return key !== '' && Array.from(key).length !== 43 ? 'EncodingAESKey 必须为 43 位' : undefined;
    }
    case 'dingtalk':
      if ((trimmedText(config.messageType) || 'markdown') !== 'card') return undefined;
      return isBlank(config.cardTemplateId) ? 'AI 卡片模式需要配置卡片模板 ID' : undefined;
    default:
      return undefined;
  }
}

/** The error text that stops a save of `config` for the channel, or undefined. */
export function validateConfigBeforeSave(channel: ChannelConfig, config: Config): string | undefined {
  const type = channel.channel_type;
  return missingRequiredField(type, config)
    ?? dmPolicyProblem(type, trimmedText(config.dmPolicy), config.allowFrom)
    ?? modeProblem(type, config);
}

/** Whether the stored channel counts as configured in the channel list. */
export function hasValidConfig(channel: ChannelConfig): boolean {
  const type = channel.channel_type;
  const form = ownChannelForm(type);
  if (!form) return channel.enabled;
  const config = channel.config ?? {};
  const policy = trimmedText(config.dmPolicy) || (getDefaultDmPolicy(type) ?? '');
  if (dmPolicyProblem(type, policy, config.allowFrom)) return false;
  // Channels without credentials (whatsapp, imessage) count once they were saved.
  if (!form.fields.some((field) => field.required)) return channel.enabled;
  // A stored key must be a text; a form never saves anything else.
  if (type === 'wecom' && 'encodingAesKey' in config && typeof config.encodingAesKey !== 'string') return false;
  return missingRequiredField(type, config) === undefined && modeProblem(type, config) === undefined;
}
