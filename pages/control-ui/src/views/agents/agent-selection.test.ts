import { describe, expect, it } from 'vitest';
import { agentSessionKey, selectedAgentId } from './agent-selection';

const agents = [{ id: 'main' }, { id: 'ops' }, { id: 'writer' }];

describe('selectedAgentId', () => {
  it.each([
    ['the chosen one', agents, 'writer', 'ops', 'writer'],
    ['the default when none was chosen', agents, null, 'ops', 'ops'],
    ['the default when the chosen one is gone', agents, 'deleted', 'ops', 'ops'],
    ['the first when the default is unknown', agents, null, 'nobody', 'main'],
    ['the first without a default', agents, 'deleted', undefined, 'main'],
    ['none in an empty list', [], 'writer', 'ops', null],
    ['entries without an id are skipped', [{ name: 'x' }, { id: 'ops' }], null, null, 'ops'],
  ])('%s', (_name, list, chosen, defaultId, expected) => {
    expect(selectedAgentId(list, chosen, defaultId)).toBe(expected);
  });
});

describe('agentSessionKey', () => {
  it.each([
    ['the page session belongs to the agent', 'ops', 'main', 'agent:ops:thread-7', 'agent:ops:thread-7'],
    ['another agent\'s session', 'ops', 'main', 'agent:main:main', 'agent:ops:main'],
    ['a prefix is not the agent', 'op', 'main', 'agent:ops:main', 'agent:op:main'],
    ['the gateway\'s main key', 'ops', 'home', 'global', 'agent:ops:home'],
    ['no main key', 'ops', undefined, 'global', 'agent:ops:main'],
  ])('%s', (_name, agentId, mainKey, page, expected) => {
    expect(agentSessionKey(agentId, mainKey, page)).toBe(expected);
  });
});
