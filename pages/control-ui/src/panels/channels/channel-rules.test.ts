import { describe, expect, it } from 'vitest';
import { buildConfigForm, mergeFormIntoConfig } from './channel-form-state';
import type { ChannelConfig } from '../../desktop/commands';
import { channelForms, sortChannelsForDisplay } from './channel-forms';
import { getDefaultDmPolicy, hasValidConfig, parseAllowlist, shouldShowPairing, validateConfigBeforeSave } from './channel-rules';

const channel = (type: string, config: Record<string, unknown> = {}, enabled = false): ChannelConfig => ({ id: type, channel_type: type, enabled, config });
const key43 = 'k'.repeat(43);

describe('the form table', () => {
  it('has a row for the nine channels and the default row, required fields marked', () => {
    expect(Object.keys(channelForms)).toEqual(['telegram', 'discord', 'slack', 'feishu', 'imessage', 'whatsapp', 'wecom', 'dingtalk', 'qqbot', 'default']);
    const requiredKeys = Object.fromEntries(Object.entries(channelForms).map(([type, form]) => [type, form.fields.filter((field) => field.required).map((field) => field.key)]));
    expect(requiredKeys).toEqual({
      telegram: ['botToken'], discord: ['token'], slack: ['botToken'], feishu: ['appId', 'appSecret'], imessage: [], whatsapp: [],
      wecom: ['token'], dingtalk: ['clientId', 'clientSecret'], qqbot: ['appId', 'clientSecret'], default: [],
    });
  });

  it('lists channels in display order whatever order they come in, unknown types last', () => {
    const given = ['telegram', 'mystery', 'qqbot', 'discord', 'slack', 'feishu', 'whatsapp', 'imessage', 'wecom', 'other', 'dingtalk'].map((type) => channel(type));
    expect(sortChannelsForDisplay(given).map((entry) => entry.id)).toEqual(
      ['wecom', 'dingtalk', 'feishu', 'whatsapp', 'discord', 'slack', 'imessage', 'telegram', 'qqbot', 'mystery', 'other']);
  });
});

describe('policies and allow lists', () => {
  it.each([
    ['a, ,b,', ['a', 'b']],
    [' *, 123 ', ['*', '123']],
    ['', []],
    [['a', 'b'], []],
    [42, []],
    [undefined, []],
  ])('parseAllowlist(%j) gives %j', (value, entries) => {
    expect(parseAllowlist(value)).toEqual(entries);
  });

  it.each([
    ...['telegram', 'discord', 'slack', 'feishu', 'imessage', 'whatsapp'].map((type) => [type, 'pairing'] as const),
    ...['wecom', 'dingtalk', 'qqbot', 'mystery'].map((type) => [type, undefined] as const),
  ])('the default direct-message policy of %s is %s', (type, policy) => {
    expect(getDefaultDmPolicy(type)).toBe(policy);
  });

  it.each([
    { type: 'telegram', policy: '', shows: true },
    { type: 'telegram', policy: undefined, shows: true },
    { type: 'telegram', policy: ' pairing ', shows: true },
    { type: 'telegram', policy: 'open', shows: false },
    { type: 'whatsapp', policy: 'disabled', shows: false },
    { type: 'wecom', policy: 'pairing', shows: false },
    { type: 'dingtalk', policy: 'pairing', shows: false },
    { type: 'qqbot', policy: 'pairing', shows: false },
    { type: 'qqbot', policy: '', shows: false },
    { type: 'mystery', policy: '', shows: false },
    { type: 'mystery', policy: 'pairing', shows: true },
  ])('the pairing block for $type with policy $policy shows: $shows', ({ type, policy, shows }) => {
    expect(shouldShowPairing(type, policy)).toBe(shows);
  });
});

describe('validateConfigBeforeSave', () => {
  it.each([
    { name: 'telegram with a token', type: 'telegram', config: { botToken: 't' }, error: undefined },
    { name: 'a missing required field', type: 'telegram', config: {}, error: 'Bot Token is required' },
    { name: 'a blank required field', type: 'feishu', config: { appId: 'a', appSecret: '  ' }, error: 'App Secret is required' },
    { name: 'a numeric required field', type: 'dingtalk', config: { clientId: 12345, clientSecret: 's' }, error: 'Client ID is required' },
    { name: 'required fields in table order', type: 'qqbot', config: {}, error: 'App ID is required' },
    { name: 'qqbot with a secret file', type: 'qqbot', config: { appId: '1', clientSecret: '', clientSecretFile: '/secret' }, error: undefined },
    { name: 'qqbot with a blank secret file', type: 'qqbot', config: { appId: '1', clientSecretFile: ' ' }, error: 'App Secret is required' },
    { name: 'an empty allow list', type: 'dingtalk', config: { clientId: 'c', clientSecret: 's', dmPolicy: 'allowlist' }, error: '白名单模式需要配置私聊白名单' },
    { name: 'allowlist with entries', type: 'telegram', config: { botToken: 't', dmPolicy: ' allowlist ', allowFrom: '1, 2' }, error: undefined },
    { name: 'slack open without *', type: 'slack', config: { botToken: 'b', appToken: 'a', dmPolicy: 'open', allowFrom: 'U1' }, error: '开放模式需要在私聊白名单中添加 *' },
    { name: 'whatsapp open without *', type: 'whatsapp', config: { dmPolicy: 'open' }, error: '开放模式需要在私聊白名单中添加 *' },
    { name: '* among other entries', type: 'slack', config: { botToken: 'b', appToken: 'a', dmPolicy: 'open', allowFrom: 'U1, *' }, error: undefined },
    { name: 'dingtalk open without *', type: 'dingtalk', config: { clientId: 'c', clientSecret: 's', dmPolicy: 'open' }, error: undefined },
    { name: 'qqbot open without *', type: 'qqbot', config: { appId: '1', clientSecret: 's', dmPolicy: 'open' }, error: undefined },
    { name: 'slack http needs a signing secret', type: 'slack', config: { botToken: 'b', mode: 'http', appToken: 'a' }, error: 'HTTP 模式需要配置 Signing Secret' },
    { name: 'slack http without an app token', type: 'slack', config: { botToken: 'b', mode: 'http', signingSecret: 's' }, error: undefined },
    { name: 'slack blank mode needs an app token', type: 'slack', config: { botToken: 'b', mode: ' ', signingSecret: 's' }, error: 'Socket 模式需要配置 App Token' },
    { name: 'slack socket with an app token', type: 'slack', config: { botToken: 'b', appToken: 'a' }, error: undefined },
    { name: 'feishu webhook needs a verification token', type: 'feishu', config: { appId: 'a', appSecret: 's', connectionMode: 'webhook', encryptKey: 'e' }, error: 'Webhook 模式需要配置 Verification Token' },
    { name: 'feishu webhook needs an encrypt key', type: 'feishu', config: { appId: 'a', appSecret: 's', connectionMode: 'webhook', verificationToken: 'v' }, error: 'Webhook 模式需要配置 Encrypt Key' },
    { name: 'feishu websocket needs neither', type: 'feishu', config: { appId: 'a', appSecret: 's', connectionMode: 'websocket' }, error: undefined },
    { name: 'wecom key of 42 characters', type: 'wecom', config: { token: 't', encodingAesKey: 'k'.repeat(42) }, error: 'EncodingAESKey 必须为 43 位' },
    { name: 'wecom key of 43 characters', type: 'wecom', config: { token: 't', encodingAesKey: key43 }, error: undefined },
    { name: 'wecom key of 43 characters with blanks', type: 'wecom', config: { token: 't', encodingAesKey: ` ${key43} ` }, error: undefined },
    { name: 'wecom key of 44 characters', type: 'wecom', config: { token: 't', encodingAesKey: `${key43}k` }, error: 'EncodingAESKey 必须为 43 位' },
    { name: 'wecom without a key', type: 'wecom', config: { token: 't' }, error: undefined },
    { name: 'wecom with an empty key', type: 'wecom', config: { token: 't', encodingAesKey: '' }, error: undefined },
    { name: 'dingtalk card needs a template', type: 'dingtalk', config: { clientId: 'c', clientSecret: 's', messageType: 'card' }, error: 'AI 卡片模式需要配置卡片模板 ID' },
    { name: 'dingtalk markdown needs none', type: 'dingtalk', config: { clientId: 'c', clientSecret: 's', messageType: 'markdown' }, error: undefined },
    { name: 'an unknown type', type: 'mystery', config: {}, error: undefined },
  ])('$name', ({ type, config, error }) => {
    expect(validateConfigBeforeSave(channel(type), config)).toBe(error);
  });
});

describe('hasValidConfig', () => {
  it.each([
    { name: 'telegram with a token', entry: channel('telegram', { botToken: 't' }), configured: true },
    { name: 'telegram with a blank token', entry: channel('telegram', { botToken: ' ' }, true), configured: false },
    { name: 'telegram open without *', entry: channel('telegram', { botToken: 't', dmPolicy: 'open' }), configured: false },
    { name: 'telegram on allowlist without entries', entry: channel('telegram', { botToken: 't', dmPolicy: 'allowlist', allowFrom: '' }), configured: false },
    { name: 'discord with a token', entry: channel('discord', { token: 'd' }), configured: true },
    { name: 'discord with a numeric token', entry: channel('discord', { token: 7 }, true), configured: false },
    { name: 'slack socket without an app token', entry: channel('slack', { botToken: 'b' }), configured: false },
    { name: 'slack http with a signing secret', entry: channel('slack', { botToken: 'b', mode: 'http', signingSecret: 's' }), configured: true },
    { name: 'feishu webhook without keys', entry: channel('feishu', { appId: 'a', appSecret: 's', connectionMode: 'webhook' }), configured: false },
    { name: 'wecom with a 43-character key', entry: channel('wecom', { token: 't', encodingAesKey: key43 }), configured: true },
    { name: 'wecom with a 42-character key', entry: channel('wecom', { token: 't', encodingAesKey: 'k'.repeat(42) }), configured: false },
    { name: 'wecom with a numeric key', entry: channel('wecom', { token: 't', encodingAesKey: 5 }), configured: false },
    { name: 'wecom open without * (no pairing rule there)', entry: channel('wecom', { token: 't', dmPolicy: 'open' }), configured: true },
    { name: 'dingtalk card without a template', entry: channel('dingtalk', { clientId: 'c', clientSecret: 's', messageType: 'card' }), configured: false },
    { name: 'qqbot with a secret file', entry: channel('qqbot', { appId: '1', clientSecretFile: '/s' }), configured: true },
    { name: 'qqbot without a secret', entry: channel('qqbot', { appId: '1' }, true), configured: false },
    { name: 'whatsapp enabled', entry: channel('whatsapp', {}, true), configured: true },
    { name: 'whatsapp not enabled', entry: channel('whatsapp', { dmPolicy: 'pairing' }), configured: false },
    { name: 'imessage enabled but open without *', entry: channel('imessage', { dmPolicy: 'open', allowFrom: '+1' }, true), configured: false },
    { name: 'an unknown type enabled', entry: channel('mystery', {}, true), configured: true },
    { name: 'an unknown type not enabled', entry: channel('mystery', { token: 'x' }), configured: false },
  ])('$name: $configured', ({ entry, configured }) => {
    expect(hasValidConfig(entry)).toBe(configured);
  });
});

describe('form texts and the save merge', () => {
  it('shows booleans, texts and numbers of the own row as text, anything else empty', () => {
    const stored = { botToken: 'x', userId: 42, dmPolicy: 'open', groupPolicy: ['odd'], allowFrom: '1, 2', extra: 'kept out', requireMention: true };
    expect(buildConfigForm('telegram', stored)).toEqual({ botToken: 'x', userId: '42', dmPolicy: 'open', groupPolicy: '', allowFrom: '1, 2', groupAllowFrom: '' });
    expect(buildConfigForm('slack', { requireMention: false })).toMatchObject({ requireMention: 'false' });
    expect(buildConfigForm('mystery', { dmPolicy: 'open' })).toEqual({});
  });

  // Stored slack members; `fromGateway` has no form field.
  const stored = { botToken: 'old-token', appToken: 'old-app', groupPolicy: 'open', testChannelId: 'C1', fromGateway: { nested: 1 } };
  it.each<{ name: string; form: Record<string, string>; sent: Record<string, unknown> }>([
    {
      name: '"true" and "false" become booleans, other text is stored trimmed',
      form: { botToken: '  xoxb-1  ', requireMention: 'true', mode: 'false', dmPolicy: ' open', testChannelId: 'C2 ' },
      sent: { botToken: 'xoxb-1', requireMention: true, mode: false, dmPolicy: 'open', testChannelId: 'C2', fromGateway: { nested: 1 } },
    },
    {
      name: '" true " stays text',
      form: { botToken: 'b', requireMention: ' true ', testChannelId: 'C1' },
      sent: { botToken: 'b', requireMention: 'true', testChannelId: 'C1', fromGateway: { nested: 1 } },
    },
    {
      name: 'a blank field removes its member, a blank test target is sent empty',
      form: { botToken: 'b', appToken: '   ', groupPolicy: '', testChannelId: ' ' },
      sent: { botToken: 'b', testChannelId: '', fromGateway: { nested: 1 } },
    },
    {
      name: 'fields missing from the form count as blank',
      form: {},
      sent: { testChannelId: '', fromGateway: { nested: 1 } },
    },
  ])('$name', ({ form, sent }) => {
    expect(mergeFormIntoConfig('slack', stored, form)).toEqual(sent);
  });

  it('keeps each field the user left as it was exactly as stored', () => {
    const telegram = { botToken: ' spaced ', userId: 42, groupPolicy: ['odd'], allowFrom: 'true', fromGateway: { nested: 1 } };
    expect(mergeFormIntoConfig('telegram', telegram, buildConfigForm('telegram', telegram))).toEqual(telegram);
    expect(mergeFormIntoConfig('telegram', telegram, { ...buildConfigForm('telegram', telegram), botToken: 'new' })).toEqual({ ...telegram, botToken: 'new' });
  });

  it('leaves a type without a row of its own as stored', () => {
    expect(mergeFormIntoConfig('mystery', { dmPolicy: 'open' }, { dmPolicy: '' })).toEqual({ dmPolicy: 'open' });
  });
});
