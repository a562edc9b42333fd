// Request ids and instance ids: random version 4 UUIDs, from Web Crypto only.

let warnedMissingCrypto = false;

export function randomUuid(): string {
  const webCrypto = globalThis.crypto as Crypto | undefined;
  if (typeof webCrypto?.randomUUID === 'function') return webCrypto.randomUUID();
  if (typeof webCrypto?.getRandomValues === 'function') {
    const bytes = webCrypto.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  }
  if (!warnedMissingCrypto) {
    warnedMissingCrypto = true;
    console.warn('[uuid] crypto API missing; refusing insecure UUID generation');
  }
  throw new Error('Web Crypto is required for UUID generation');
}
