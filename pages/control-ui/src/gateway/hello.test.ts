import { describe, expect, it } from 'vitest';
import { readHello } from './hello';

function read(value: unknown) {
  const log: string[] = [];
  return { hello: readHello(value, (line) => log.push(line)), log };
}

describe('reading the hello', () => {
  it('keeps a well-formed hello as it is, members the UI does not read included', () => {
    const hello = {
      type: 'hello-ok', protocol: 3, extra: { kept: true },
      auth: { deviceToken: 'dt', role: 'operator', scopes: ['operator.read'] },
      server: { version: '1.2.3', connId: 'c1' },
      features: { methods: ['health'], events: ['tick'] },
      snapshot: { presence: [{ host: 'a' }], health: { ok: 1 }, sessionDefaults: { mainSessionKey: 'agent:main:main', mainKey: 'main' }, uptimeMs: 5, policy: { tickIntervalMs: 1000 }, authMode: 'token' },
    };
    expect(read(hello)).toEqual({ hello, log: [] });
  });

  it.each([
    {
      name: 'a main session key that is not a text',
      hello: { snapshot: { sessionDefaults: { mainSessionKey: 42, mainKey: 'main' } } },
      expected: { snapshot: { sessionDefaults: { mainKey: 'main' } } },
      log: ['[gateway] hello: snapshot.sessionDefaults.mainSessionKey ignored (not a text)'],
    },
    {
      name: 'scopes with entries that are not texts',
      hello: { auth: { role: 'operator', scopes: ['operator.read', 7, null] } },
      expected: { auth: { role: 'operator', scopes: ['operator.read'] } },
      log: ['[gateway] hello: auth.scopes[] ignored (2 entries not a text)'],
    },
    {
      name: 'scopes that are not a list, a device token that is not a text',
      hello: { auth: { scopes: 'operator.admin', deviceToken: { secret: 'x' } } },
      expected: { auth: {} },
      log: ['[gateway] hello: auth.deviceToken ignored (not a text)', '[gateway] hello: auth.scopes ignored (not a list)'],
    },
    {
      name: 'a snapshot and a server that are not objects',
      hello: { snapshot: [1], server: 'x', features: { methods: 'health' } },
      expected: { features: {} },
      log: ['[gateway] hello: server ignored (not an object)', '[gateway] hello: features.methods ignored (not a list)', '[gateway] hello: snapshot ignored (not an object)'],
    },
    {
      name: 'a hello that is not an object',
      hello: null,
      expected: {},
      log: ['[gateway] hello: the hello ignored (not an object)'],
    },
  ])('drops $name with a log line naming the member', ({ hello, expected, log }) => {
    expect(read(hello)).toEqual({ hello: expected, log });
  });

  it('never writes a dropped member\'s value to the log', () => {
    const { log } = read({ auth: { deviceToken: ['secret-device-token'] } });
    expect(log.join('\n')).not.toContain('secret-device-token');
  });
});
