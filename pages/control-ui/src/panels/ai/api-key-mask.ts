// The stored hosted-service key as the page may show it. Only a key of at
// least 16 bytes shows its ends (four bytes each, cut on character
// boundaries); a shorter one would be nearly given away by them.
const SHORTEST_KEY_SHOWN_IN_PART = 16;
const SHOWN_BYTES = 4;
const MOST_BULLETS = 20;
const BULLET = '•';

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

// The characters from one end whose UTF-8 bytes fit in `bytes`.
function endCharacters(characters: readonly string[], bytes: number): number {
  let count = 0;
  let used = 0;
  for (const character of characters) {
    used += utf8Length(character);
    if (used > bytes) break;
    count += 1;
  }
  return count;
}

/** A text key's mask; "已配置引用" for a key object (a reference kept elsewhere); null for no key. */
export function maskHostedKey(apiKey: unknown): string | null {
  if (typeof apiKey === 'object' && apiKey !== null && !Array.isArray(apiKey)) return '已配置引用';
  if (typeof apiKey !== 'string' || apiKey.trim() === '') return null;
  const characters = [...apiKey];
  if (utf8Length(apiKey) < SHORTEST_KEY_SHOWN_IN_PART) return BULLET.repeat(characters.length);
  const head = endCharacters(characters, SHOWN_BYTES);
  const tail = endCharacters([...characters].reverse(), SHOWN_BYTES);
  const hidden = characters.length - head - tail;
  return characters.slice(0, head).join('') + BULLET.repeat(Math.min(hidden, MOST_BULLETS)) + characters.slice(characters.length - tail).join('');
}
