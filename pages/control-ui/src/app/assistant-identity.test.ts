import { describe, expect, it, vi } from 'vitest';
import { DEFAULT_ASSISTANT_IDENTITY, fetchAssistantIdentity, parseAssistantIdentity } from './assistant-identity';

describe('the assistant identity from the control UI config', () => {
  const long = (text: string, count: number) => text.repeat(count);
  it.each([
    ['all three, trimmed', { assistantName: ' Ada ', assistantAvatar: ' /avatar/ada ', assistantAgentId: ' ops ' }, { name: 'Ada', avatar: '/avatar/ada', agentId: 'ops' }],
    ['empty values give the defaults', { assistantName: '  ', assistantAvatar: '', assistantAgentId: ' ' }, DEFAULT_ASSISTANT_IDENTITY],
    ['values of other types give the defaults', { assistantName: 7, assistantAvatar: {}, assistantAgentId: [] }, DEFAULT_ASSISTANT_IDENTITY],
    ['a long name is cut to 50 characters', { assistantName: long('名', 60) }, { name: long('名', 50), avatar: null, agentId: null }],
    ['a cut never splits a character', { assistantName: long('😀', 51) }, { name: long('😀', 50), avatar: null, agentId: null }],
    ['a long avatar is cut to 200 characters', { assistantAvatar: long('a', 250) }, { name: '助手', avatar: long('a', 200), agentId: null }],
    ['an answer that is no object', ['Ada'], DEFAULT_ASSISTANT_IDENTITY],
    ['null', null, DEFAULT_ASSISTANT_IDENTITY],
  ])('%s', (_name, config, expected) => {
    expect(parseAssistantIdentity(config)).toEqual(expected);
  });
});

describe('requesting it', () => {
  const answer = (status: number, body: string) => vi.fn(async () => new Response(body, { status }));

  it.each([
    ['', '/__brimvale/control-ui-config.json'],
    ['/ui', '/ui/__brimvale/control-ui-config.json'],
  ])('asks for JSON at the path under base path "%s"', async (basePath, path) => {
    const fetchImpl = answer(200, '{"assistantName":"Ada"}');
    expect((await fetchAssistantIdentity(basePath, fetchImpl)).name).toBe('Ada');
    expect(fetchImpl).toHaveBeenCalledWith(path, { method: 'GET', headers: { Accept: 'application/json' }, credentials: 'same-origin' });
  });

  it.each([
    ['a status that is not OK', answer(404, '{"assistantName":"Ada"}')],
    ['a body that is not JSON', answer(200, '<html>')],
    ['a failed request', vi.fn(async () => { throw new TypeError('Failed to fetch'); })],
  ])('keeps the defaults after %s', async (_name, fetchImpl) => {
    expect(await fetchAssistantIdentity('', fetchImpl as unknown as typeof fetch)).toEqual(DEFAULT_ASSISTANT_IDENTITY);
  });
});
