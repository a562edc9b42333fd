import { describe, expect, it } from 'vitest';
import { applySessionDefaults, canonicalSessionKey, mainSessionKeyOf } from './session-defaults';

describe('session defaults', () => {
  const defaults = { mainSessionKey: ' agent:ops:primary ', mainKey: 'primary', defaultAgentId: 'ops' };
  it.each([
    ['', 'agent:ops:primary'],
    ['main', 'agent:ops:primary'],
    ['primary', 'agent:ops:primary'],
    ['agent:ops:main', 'agent:ops:primary'],
    ['agent:ops:primary', 'agent:ops:primary'],
    ['agent:other:main', 'agent:other:main'],
    ['chat:42', 'chat:42'],
  ])('%s becomes %s', (key, canonical) => {
    expect(canonicalSessionKey(key, defaults)).toBe(canonical);
  });

  it('changes nothing without a main session key, and treats "main" as the main key by default', () => {
    expect(canonicalSessionKey('main', { mainKey: 'main' })).toBe('main');
    expect(canonicalSessionKey('main', { mainSessionKey: 'agent:a:main' })).toBe('agent:a:main');
    expect(canonicalSessionKey('agent:a:main', { mainSessionKey: 'x' })).toBe('agent:a:main');
  });

  it('says when the stored keys must be saved', () => {
    const cases = [
      { keys: { sessionKey: 'main', storedSessionKey: 'main', storedLastActiveSessionKey: 'chat:1' }, saved: true,
        result: { sessionKey: 'agent:ops:primary', storedSessionKey: 'agent:ops:primary', storedLastActiveSessionKey: 'chat:1' } },
      { keys: { sessionKey: 'main', storedSessionKey: 'agent:ops:primary', storedLastActiveSessionKey: 'agent:ops:primary' }, saved: false,
        result: { sessionKey: 'agent:ops:primary', storedSessionKey: 'agent:ops:primary', storedLastActiveSessionKey: 'agent:ops:primary' } },
    ];
    for (const c of cases) {
      expect(applySessionDefaults(c.keys, { ...defaults, mainSessionKey: 'agent:ops:primary' })).toEqual({ ...c.result, storedChanged: c.saved });
    }
    const unchanged = { sessionKey: 'main', storedSessionKey: 'main', storedLastActiveSessionKey: 'main' };
    expect(applySessionDefaults(unchanged, {})).toEqual({ ...unchanged, storedChanged: false });
  });
});

describe('the main session', () => {
  it.each([
    [{ mainSessionKey: ' agent:ops:main ', mainKey: 'primary' }, 'agent:ops:main'],
    [{ mainSessionKey: '', mainKey: 'primary' }, 'primary'],
    [{}, 'main'],
    [undefined, 'main'],
  ])('of %j is %s', (defaults, expected) => {
    expect(mainSessionKeyOf(defaults)).toBe(expected);
  });
});
