// What the channels view reads of channels.status: the channels in the
// gateway's order with their state, and each channel's accounts.
import { isJsonObject, type JsonObject } from '../config/json-path';

export interface ChannelAccount {
  accountId: string;
  name: string | null;
  enabled: boolean | null;
  connected: boolean | null;
  lastError: string | null;
  /** A Nostr account's published profile. */
  profile: NostrProfile | null;
}

export interface ChannelSummary {
  id: string;
  label: string;
  configured: boolean;
  running: boolean;
  connected: boolean;
  /** Only channels that pair a device (WhatsApp) say whether one is linked. */
  linked: boolean | null;
  lastError: string | null;
  probe: JsonObject | null;
  accounts: ChannelAccount[];
}

export interface ChannelsStatus {
  ts: number | null;
  channels: ChannelSummary[];
}

export const NOSTR_PROFILE_FIELDS = ['name', 'displayName', 'about', 'picture', 'banner', 'website', 'nip05', 'lud16'] as const;
export type NostrProfile = Partial<Record<(typeof NOSTR_PROFILE_FIELDS)[number], string>>;

const textOrNull = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);
const flagOrNull = (value: unknown) => (typeof value === 'boolean' ? value : null);

export function readNostrProfile(value: unknown): NostrProfile | null {
  if (!isJsonObject(value)) return null;
  const profile: NostrProfile = {};
  for (const field of NOSTR_PROFILE_FIELDS) {
    const text = textOrNull(value[field]);
    if (text !== null) profile[field] = text;
  }
  return profile;
}

function readAccount(value: unknown): ChannelAccount | null {
  if (!isJsonObject(value) || typeof value.accountId !== 'string') return null;
  return {
    accountId: value.accountId,
    name: textOrNull(value.name),
    enabled: flagOrNull(value.enabled),
    connected: flagOrNull(value.connected),
    lastError: textOrNull(value.lastError),
    profile: readNostrProfile(value.profile),
  };
}

export function readChannelsStatus(result: unknown): ChannelsStatus {
  const answer = isJsonObject(result) ? result : {};
  const summaries = isJsonObject(answer.channels) ? answer.channels : {};
  const labels = isJsonObject(answer.channelLabels) ? answer.channelLabels : {};
  const accounts = isJsonObject(answer.channelAccounts) ? answer.channelAccounts : {};
  const order = Array.isArray(answer.channelOrder) ? answer.channelOrder.filter((id): id is string => typeof id === 'string') : [];
  const ids = [...new Set([...order, ...Object.keys(summaries)])];
  return {
    ts: typeof answer.ts === 'number' ? answer.ts : null,
    channels: ids.map((id) => {
      const summary = isJsonObject(summaries[id]) ? summaries[id] : {};
      const list = accounts[id];
      return {
        id,
        label: textOrNull(labels[id]) ?? id,
        configured: summary.configured === true,
        running: summary.running === true,
        connected: summary.connected === true,
        linked: flagOrNull(summary.linked),
        lastError: textOrNull(summary.lastError),
        probe: isJsonObject(summary.probe) ? summary.probe : null,
        accounts: Array.isArray(list) ? list.map(readAccount).filter((account): account is ChannelAccount => account !== null) : [],
      };
    }),
  };
}
