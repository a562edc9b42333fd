import { describe, expect, it } from 'vitest';
import { acceptPendingGateway, takeAddressIntake } from './address-intake';
import { defaultSettings } from './ui-settings';

const STORED = { ...defaultSettings('ws://127.0.0.1:28789', 'stored-token'), sessionKey: 'ops', lastActiveSessionKey: 'ops' };
const at = (address: string) => takeAddressIntake(`http://127.0.0.1:28789${address}`, STORED);

describe('the address intake', () => {
  it.each([
    {
      name: 'the desktop window\'s first address: token stored, session back to main, fragment gone',
      address: '/#token=session-secret',
      settings: { token: 'session-secret', sessionKey: 'main', lastActiveSessionKey: 'main' },
      sessionKey: 'main', pending: null, tokenInQuery: false, rewritten: '/',
    },
    {
      name: 'a token in the query is used, warned about and removed',
      address: '/chat?token=q-secret&x=1',
      settings: { token: 'q-secret', sessionKey: 'main' },
      sessionKey: 'main', pending: null, tokenInQuery: true, rewritten: '/chat?x=1',
    },
    {
      name: 'the fragment\'s token wins over the query\'s; both are removed',
      address: '/?token=from-query#token=from-fragment',
      settings: { token: 'from-fragment' },
      sessionKey: 'main', pending: null, tokenInQuery: false, rewritten: '/',
    },
    {
      name: 'the stored token again changes no token but still resets the session',
      address: '/#token=stored-token',
      settings: { token: 'stored-token', sessionKey: 'main' },
      sessionKey: 'main', pending: null, tokenInQuery: false, rewritten: '/',
    },
    {
      name: 'a token with a session keeps that session',
      address: '/chat?session=agent:work#token=t2',
      settings: { token: 't2', sessionKey: 'agent:work', lastActiveSessionKey: 'agent:work' },
      sessionKey: 'agent:work', pending: null, tokenInQuery: false, rewritten: '/chat?session=agent:work',
    },
    {
      name: 'a session alone is taken and stays in the address',
      address: '/chat?session=%20s2%20',
      settings: { token: 'stored-token', sessionKey: 's2', lastActiveSessionKey: 's2' },
      sessionKey: 's2', pending: null, tokenInQuery: false, rewritten: null,
    },
    {
      name: 'a new gateway URL with a token waits for confirmation and stores nothing',
      address: '/?gatewayUrl=wss://other.example#token=other-token',
      settings: null,
      sessionKey: null, pending: { gatewayUrl: 'wss://other.example', token: 'other-token' }, tokenInQuery: false, rewritten: '/',
    },
    {
      name: 'a new gateway URL from the fragment without a token',
      address: '/#gatewayUrl=ws%3A%2F%2F10.0.0.2%3A1&keep=1',
      settings: null,
      sessionKey: null, pending: { gatewayUrl: 'ws://10.0.0.2:1', token: null }, tokenInQuery: false, rewritten: '/#keep=1',
    },
    {
      name: 'the stored gateway URL again is only removed, and its token is stored',
      address: '/?gatewayUrl=ws://127.0.0.1:28789#token=t3',
      settings: { token: 't3', sessionKey: 'main' },
      sessionKey: 'main', pending: null, tokenInQuery: false, rewritten: '/',
    },
    {
      name: 'an empty gateway URL is only removed',
      address: '/?gatewayUrl=',
      settings: null,
      sessionKey: null, pending: null, tokenInQuery: false, rewritten: '/',
    },
    {
      name: 'a password is removed and changes nothing else',
      address: '/logs?password=hunter2#password=again',
      settings: null,
      sessionKey: null, pending: null, tokenInQuery: false, rewritten: '/logs',
    },
    {
      name: 'an empty token is removed and changes nothing else',
      address: '/#token=',
      settings: null,
      sessionKey: null, pending: null, tokenInQuery: false, rewritten: '/',
    },
    {
      name: 'other parameters stay exactly as written',
      address: '/chat?b=%7Ex+y&token=t&a=1#frag=1&token=t',
      settings: { token: 't' },
      sessionKey: 'main', pending: null, tokenInQuery: false, rewritten: '/chat?b=%7Ex+y&a=1#frag=1',
    },
    {
      name: 'an address without query or fragment takes nothing',
      address: '/sessions',
      settings: null,
      sessionKey: null, pending: null, tokenInQuery: false, rewritten: null,
    },
  ])('$name', ({ address, settings, sessionKey, pending, tokenInQuery, rewritten }) => {
    const intake = at(address);
    if (settings) expect(intake.settings).toMatchObject(settings);
    else expect(intake.settings).toBeNull();
    expect(intake.sessionKey).toBe(sessionKey);
    expect(intake.pending).toEqual(pending);
    expect(intake.tokenInQuery).toBe(tokenInQuery);
    expect(intake.rewrittenAddress).toBe(rewritten);
  });

  describe('in the desktop window, where a token alone is for the page\'s own gateway', () => {
    const OWN = 'ws://127.0.0.1:28789';
    const REMOTE = { ...STORED, gatewayUrl: 'wss://remote.example', token: 'remote-token' };
    it.each([
      { name: 'the stored gateway is the own one: the token is stored for it', stored: STORED, address: '/#token=t1',
        settings: { gatewayUrl: OWN, token: 't1', sessionKey: 'main' }, pending: null },
      { name: 'the own one stored with a trailing "/" counts as the same', stored: { ...STORED, gatewayUrl: `${OWN}/` }, address: '/#token=t1',
        settings: { token: 't1' }, pending: null },
      { name: 'another stored gateway: the token waits for the confirmation of the own one', stored: REMOTE, address: '/#token=t1',
        settings: null, pending: { gatewayUrl: OWN, token: 't1' } },
      { name: 'a gateway URL in the address still names the gateway', stored: STORED, address: '/?gatewayUrl=wss://x.example#token=t1',
        settings: null, pending: { gatewayUrl: 'wss://x.example', token: 't1' } },
      { name: 'no token: the stored gateway stays without a question', stored: REMOTE, address: '/?session=s',
        settings: { gatewayUrl: 'wss://remote.example', token: 'remote-token' }, pending: null },
    ])('$name', ({ stored, address, settings, pending }) => {
      const intake = takeAddressIntake(`http://127.0.0.1:28789${address}`, stored, OWN);
      if (settings) expect(intake.settings).toMatchObject(settings);
      else expect(intake.settings).toBeNull();
      expect(intake.pending).toEqual(pending);
    });
  });

  it.each([
    { token: ' other-token ', expected: 'other-token' },
    { token: null, expected: '' },
  ])('accepting a pending gateway stores its URL and the token $token', ({ token, expected }) => {
    expect(acceptPendingGateway(STORED, { gatewayUrl: 'wss://other.example', token })).toMatchObject({ gatewayUrl: 'wss://other.example', token: expected, sessionKey: 'ops' });
  });
});
