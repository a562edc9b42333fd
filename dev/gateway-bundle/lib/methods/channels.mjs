// Channel status with accounts, the WhatsApp QR log-in and log-out, and the
// Nostr profiles the gateway's HTTP side edits (nostr-profile-http.mjs reads
// them through `gateway.nostrProfiles`).

import { isPlainObject } from '../common.mjs';
import { MethodError, invalidRequest, requireFixture, requireText } from './method-error.mjs';

// A 1x1 PNG: the page shows it as the QR image.
const QR_DATA_URL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

const DEFAULT_CHANNELS = {
  whatsapp: { label: 'WhatsApp', configured: true, running: true, connected: false, linked: false, lastError: null, accounts: [{ accountId: 'default', enabled: true }] },
  telegram: { label: 'Telegram', configured: true, running: true, connected: true, lastError: null, accounts: [{ accountId: 'default', name: 'brimvale_bot', enabled: true, lastInboundAt: null }] },
  nostr: { label: 'Nostr', configured: true, running: true, connected: true, lastError: null, accounts: [{ accountId: 'default', publicKey: 'npub1standin', enabled: true }] },
};

export function createChannelsMethods(gateway) {
  let channels = structuredClone(DEFAULT_CHANNELS);
  let relayProfile = { name: 'relay-name', about: 'From the relays' };
  let loginPending = false;
  const profiles = new Map();
  gateway.nostrProfiles = {
    has: (accountId) => channels.nostr?.accounts?.some((account) => account.accountId === accountId) ?? false,
    get: (accountId) => profiles.get(accountId) ?? null,
    set: (accountId, profile) => profiles.set(accountId, profile),
    relayProfile: () => structuredClone(relayProfile),
  };

  const channel = (id) => {
    if (!Object.hasOwn(channels, id)) throw invalidRequest(`unknown channel: ${id}`);
    return channels[id];
  };

  const status = (params) => {
    const probe = isPlainObject(params) && params.probe === true;
    const summary = {};
    const accounts = {};
    for (const [id, { label, accounts: list = [], ...rest }] of Object.entries(channels)) {
      summary[id] = { ...rest, ...(probe ? { probe: { ok: rest.connected === true, elapsedMs: 12 } } : {}) };
      accounts[id] = list.map((account) => ({
        ...account,
        configured: rest.configured, running: rest.running, connected: rest.connected,
        ...(id === 'nostr' ? { profile: profiles.get(account.accountId) ?? null } : {}),
      }));
    }
    return {
      ts: Date.now(),
      channelOrder: Object.keys(channels),
      channelLabels: Object.fromEntries(Object.entries(channels).map(([id, { label }]) => [id, label ?? id])),
      channels: summary,
      channelAccounts: accounts,
      channelDefaultAccountId: Object.fromEntries(Object.keys(channels).map((id) => [id, 'default'])),
    };
  };

  return {
    handlers: {
      'channels.status': status,
      'web.login.start': (params) => {
        const whatsapp = channel('whatsapp');
        const force = isPlainObject(params) && params.force === true;
        if (whatsapp.linked && !force) return { qrDataUrl: null, message: 'WhatsApp is already linked.' };
        loginPending = true;
        return { qrDataUrl: QR_DATA_URL, message: 'Scan the QR code with WhatsApp on your phone.' };
      },
      // The stand-in's phone scans at once.
      'web.login.wait': () => {
        if (!loginPending) return { connected: false, message: 'No log-in in progress.' };
        loginPending = false;
        Object.assign(channel('whatsapp'), { linked: true, connected: true, lastError: null });
        return { connected: true, message: 'Linked.' };
      },
      'channels.logout': (params) => {
        const id = requireText(params, 'channel');
        const target = channel(id);
        if (id !== 'whatsapp') throw new MethodError('INVALID_REQUEST', `channel ${id} does not support logout`);
        const cleared = target.linked === true;
        Object.assign(target, { linked: false, connected: false });
        return { channel: id, cleared };
      },
    },
    // POST /fixtures/channels: {channels?: {id: {label?, configured, running,
    // connected, linked?, lastError, accounts}}, relayProfile?, profiles?}.
    seed(fixture) {
      const body = requireFixture(fixture);
      if (isPlainObject(body.channels)) channels = structuredClone(body.channels);
      if (isPlainObject(body.relayProfile)) relayProfile = structuredClone(body.relayProfile);
      profiles.clear();
      if (isPlainObject(body.profiles)) for (const [id, profile] of Object.entries(body.profiles)) profiles.set(id, profile);
      loginPending = false;
    },
  };
}
