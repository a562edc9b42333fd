// The gateway's main session under its own name: "main" and the other
// spellings of the main session become the hello's `mainSessionKey`.
import type { SessionDefaults } from './messages';

export function canonicalSessionKey(key: string, defaults: SessionDefaults): string {
  const main = defaults.mainSessionKey?.trim();
  if (!main) return key;
  const mainKey = defaults.mainKey || 'main';
  const aliases = new Set(['', 'main', mainKey]);
  if (defaults.defaultAgentId) {
    aliases.add(`agent:${defaults.defaultAgentId}:main`);
    aliases.add(`agent:${defaults.defaultAgentId}:${mainKey}`);
  }
  return aliases.has(key) ? main : key;
}

export interface SessionKeys {
  // The element's own key.
  sessionKey: string;
  // The stored settings' keys.
  storedSessionKey: string;
  storedLastActiveSessionKey: string;
}

// The keys after the hello; `storedChanged` says whether the settings must
// be saved.
export function applySessionDefaults(keys: SessionKeys, defaults: SessionDefaults | undefined):
  SessionKeys & { storedChanged: boolean } {
  if (!defaults?.mainSessionKey) return { ...keys, storedChanged: false };
  const canonical = (key: string) => canonicalSessionKey(key, defaults);
  const sessionKey = canonical(keys.sessionKey) || canonical(keys.storedSessionKey) || keys.sessionKey;
  const storedSessionKey = canonical(keys.storedSessionKey) || sessionKey;
  const storedLastActiveSessionKey = canonical(keys.storedLastActiveSessionKey) || sessionKey;
  return {
    sessionKey,
    storedSessionKey,
    storedLastActiveSessionKey,
    storedChanged: storedSessionKey !== keys.storedSessionKey || storedLastActiveSessionKey !== keys.storedLastActiveSessionKey,
  };
}

// The gateway's main session as the hello names it.
export function mainSessionKeyOf(defaults: SessionDefaults | undefined): string {
  return defaults?.mainSessionKey?.trim() || defaults?.mainKey?.trim() || 'main';
}
