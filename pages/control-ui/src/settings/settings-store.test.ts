import { describe, expect, it } from 'vitest';
import { memorySettingsScope } from '../../test/support/memory-storage';
import { loadSettings, saveSettings } from './settings-store';
import { defaultSettings, type UiSettings } from './ui-settings';

const GATEWAY = 'ws://127.0.0.1:28789';
const BARE = 'brimvale.control.settings.v1';
const RECORD = `${BARE}:${GATEWAY}`;
const TOKEN = `brimvale.control.token.v1:${GATEWAY}`;

// A record in the current layout, as saveSettings writes it.
const currentRecord = (fields: Record<string, unknown> = {}) => JSON.stringify({
  gatewayUrl: GATEWAY, theme: 'vale', themeMode: 'system', borderRadius: 50,
  chatFocusMode: false, chatShowThinking: true, chatShowToolCalls: true, splitRatio: 0.6,
  navCollapsed: false, navWidth: 220, navGroupsCollapsed: {},
  sessionsByGateway: { [GATEWAY]: { sessionKey: 'main', lastActiveSessionKey: 'main' } },
  ...fields,
});

describe('loading the settings', () => {
  it.each([
    {
      name: 'no storage at all gives the defaults for the page\'s own gateway',
      local: {},
      expected: defaultSettings(GATEWAY),
    },
    {
      name: 'values outside their rules give way to the defaults',
      local: { [RECORD]: currentRecord({ borderRadius: 40, splitRatio: 0.8, navWidth: 0, chatFocusMode: 'yes', navGroupsCollapsed: [true] }) },
      expected: defaultSettings(GATEWAY),
    },
    {
      name: 'values inside their rules are kept',
      local: { [RECORD]: currentRecord({ borderRadius: 75, splitRatio: 0.4, navWidth: 300, chatShowThinking: false, navGroupsCollapsed: { agent: true }, locale: 'de' }) },
      expected: { ...defaultSettings(GATEWAY), borderRadius: 75, splitRatio: 0.4, navWidth: 300, chatShowThinking: false, navGroupsCollapsed: { agent: true }, locale: 'de' },
    },
    {
      name: 'an unsupported locale is dropped',
      local: { [RECORD]: currentRecord({ locale: 'nl' }) },
      expected: defaultSettings(GATEWAY),
    },
    {
      name: 'the session keys of this gateway come from sessionsByGateway',
      local: { [RECORD]: currentRecord({ sessionsByGateway: { [GATEWAY]: { sessionKey: 'work', lastActiveSessionKey: '  ' } } }) },
      expected: { ...defaultSettings(GATEWAY), sessionKey: 'work', lastActiveSessionKey: 'work' },
    },
    {
      name: 'the bare record names the gateway whose record is read',
      local: { [BARE]: JSON.stringify({ gatewayUrl: ' wss://remote.example/ ' }), [`${BARE}:wss://remote.example`]: currentRecord({ gatewayUrl: 'wss://remote.example/', theme: 'knot', themeMode: 'light', sessionsByGateway: {} }) },
      expected: { ...defaultSettings('wss://remote.example/'), theme: 'knot', themeMode: 'light' },
    },
    {
      name: 'an unparsable bare record counts as absent',
      local: { [BARE]: '{not json' },
      expected: defaultSettings(GATEWAY),
    },
    {
      name: 'a bare record that is no object counts as absent',
      local: { [BARE]: '["ws://elsewhere"]' },
      expected: defaultSettings(GATEWAY),
    },
  ] as { name: string; local: Record<string, string>; expected: UiSettings }[])('$name', ({ local, expected }) => {
    expect(loadSettings(memorySettingsScope({ local }))).toEqual(expected);
  });

  it.each([
    { theme: 'vale', themeMode: 'dark', family: 'vale', mode: 'dark' },
    { theme: 'dash', themeMode: 'light', family: 'dash', mode: 'light' },
    { theme: 'fieldmanual', themeMode: undefined, family: 'dash', mode: 'dark' },
    { theme: 'dash-light', themeMode: 'dark', family: 'dash', mode: 'light' },
    { theme: 'brimknot', themeMode: undefined, family: 'knot', mode: 'dark' },
    { theme: 'brimknot-light', themeMode: undefined, family: 'knot', mode: 'light' },
    { theme: 'light', themeMode: undefined, family: 'vale', mode: 'light' },
    { theme: 'system', themeMode: 'dark', family: 'vale', mode: 'system' },
    { theme: 'knot', themeMode: 'sepia', family: 'vale', mode: 'system' },
    { theme: 'valedash', themeMode: undefined, family: 'vale', mode: 'system' },
    { theme: 'constructor', themeMode: undefined, family: 'vale', mode: 'system' },
    { theme: 42, themeMode: 'dark', family: 'vale', mode: 'system' },
  ])('a stored theme $theme with mode $themeMode loads as $family / $mode', ({ theme, themeMode, family, mode }) => {
    const settings = loadSettings(memorySettingsScope({ local: { [RECORD]: currentRecord({ theme, themeMode }) } }));
    expect([settings.theme, settings.themeMode]).toEqual([family, mode]);
  });

  it('takes the token from session storage only and drops the legacy token key', () => {
    const scope = memorySettingsScope({
      local: { [RECORD]: currentRecord() },
      session: { [TOKEN]: ' session-token ', 'brimvale.control.token.v1': 'legacy' },
    });
    expect(loadSettings(scope).token).toBe('session-token');
    expect(scope.session.snapshot()).toEqual({ [TOKEN]: ' session-token ' });
  });

  it('leaves a record of the current layout as it is', () => {
    const scope = memorySettingsScope({ local: { [RECORD]: currentRecord({ borderRadius: 40 }) } });
    const before = scope.local.snapshot();
    loadSettings(scope);
    expect(scope.local.snapshot()).toEqual(before);
  });

  it.each([
    {
      name: 'a record that still holds the token is rewritten without it, and the token is not taken from it',
      record: { gatewayUrl: GATEWAY, token: 'leaked', theme: 'dash', themeMode: 'dark', sessionKey: 'ops' },
      expected: { theme: 'dash', themeMode: 'dark', sessionKey: 'ops', lastActiveSessionKey: 'ops', token: '' },
    },
    {
      name: 'a record without sessionsByGateway is rewritten with it',
      record: { gatewayUrl: GATEWAY, theme: 'knot', themeMode: 'light', lastActiveSessionKey: 'later' },
      expected: { theme: 'knot', themeMode: 'light', sessionKey: 'main', lastActiveSessionKey: 'later', token: '' },
    },
  ])('$name', ({ record, expected }) => {
    const scope = memorySettingsScope({ local: { [RECORD]: JSON.stringify(record) } });
    expect(loadSettings(scope)).toMatchObject(expected);
    const rewritten = scope.local.json(RECORD) as Record<string, unknown>;
    expect(rewritten).not.toHaveProperty('token');
    expect(rewritten).not.toHaveProperty('sessionKey');
    expect(rewritten.sessionsByGateway).toEqual({ [GATEWAY]: { sessionKey: expected.sessionKey, lastActiveSessionKey: expected.lastActiveSessionKey } });
    expect(scope.session.snapshot()).toEqual({});
  });

  it('moves a bare record of the earliest layout under its gateway\'s key', () => {
    const scope = memorySettingsScope({ local: { [BARE]: JSON.stringify({ gatewayUrl: 'ws://10.0.0.5:1234/', theme: 'brimknot', token: 'old', sessionKey: 's1' }) } });
    expect(loadSettings(scope)).toMatchObject({ gatewayUrl: 'ws://10.0.0.5:1234/', theme: 'knot', themeMode: 'dark', sessionKey: 's1', token: '' });
    expect(scope.local.json(BARE)).toEqual({ gatewayUrl: 'ws://10.0.0.5:1234/' });
    expect(scope.local.json(`${BARE}:ws://10.0.0.5:1234`)).toMatchObject({ theme: 'knot', themeMode: 'dark' });
  });
});

describe('saving the settings', () => {
  const settings = (fields: Partial<UiSettings> = {}): UiSettings => ({ ...defaultSettings(GATEWAY), ...fields });

  it('writes the record and the bare key, and the token to session storage only', () => {
    const scope = memorySettingsScope({ session: { 'brimvale.control.token.v1': 'legacy' } });
    saveSettings(scope, settings({ token: ' secret ', theme: 'dash', themeMode: 'light' }));
    expect(scope.local.snapshot()).toEqual({
      [RECORD]: currentRecord({ theme: 'dash', themeMode: 'light' }),
      [BARE]: JSON.stringify({ gatewayUrl: GATEWAY }),
    });
    expect(JSON.stringify(scope.local.snapshot())).not.toContain('secret');
    expect(scope.session.snapshot()).toEqual({ [TOKEN]: 'secret' });
  });

  it('removes the stored token when the token is empty', () => {
    const scope = memorySettingsScope({ session: { [TOKEN]: 'old' } });
    saveSettings(scope, settings({ token: '   ' }));
    expect(scope.session.snapshot()).toEqual({});
  });

  it('stores the locale only when one is set', () => {
    const scope = memorySettingsScope();
    saveSettings(scope, settings({ locale: 'ja-JP' }));
    expect(scope.local.json(RECORD)).toMatchObject({ locale: 'ja-JP' });
    saveSettings(scope, settings());
    expect(scope.local.json(RECORD)).not.toHaveProperty('locale');
  });

  it.each([
    { name: 'empty gateway URL', given: { gatewayUrl: '  ' }, expected: { gatewayUrl: GATEWAY } },
    { name: 'blank session key', given: { sessionKey: ' ', lastActiveSessionKey: '' }, expected: { sessionKey: 'main', lastActiveSessionKey: 'main' } },
    { name: 'blank last session', given: { sessionKey: ' ops ', lastActiveSessionKey: ' ' }, expected: { sessionKey: 'ops', lastActiveSessionKey: 'ops' } },
    { name: 'navigation width that is no positive number', given: { navWidth: Number.NaN }, expected: { navWidth: 220 } },
    { name: 'roundness off the scale', given: { borderRadius: 30 as never }, expected: { borderRadius: 50 } },
  ])('normalises a $name', ({ given, expected }) => {
    expect(saveSettings(memorySettingsScope(), settings(given))).toMatchObject(expected);
  });

  it('remembers the sessions of the ten gateways saved last, the latest last', () => {
    const scope = memorySettingsScope();
    const urls = Array.from({ length: 11 }, (_, index) => `${GATEWAY}/?n=${index}`);
    // Query and fragment do not reach the storage suffix, so all eleven share one record.
    for (const [index, gatewayUrl] of urls.entries()) saveSettings(scope, settings({ gatewayUrl, sessionKey: `s${index}` }));
    saveSettings(scope, settings({ gatewayUrl: urls[3], sessionKey: 'again' }));
    const remembered = (scope.local.json(RECORD) as { sessionsByGateway: Record<string, { sessionKey: string }> }).sessionsByGateway;
    expect(Object.keys(remembered)).toEqual([urls[1], urls[2], ...urls.slice(4), urls[3]]);
    expect(remembered[urls[3]].sessionKey).toBe('again');
  });

  it('round-trips through loading', () => {
    const scope = memorySettingsScope();
    const saved = saveSettings(scope, settings({ token: 'tok', sessionKey: 'ops', theme: 'knot', themeMode: 'dark', borderRadius: 0, navCollapsed: true }));
    expect(loadSettings(scope)).toEqual(saved);
  });
});
