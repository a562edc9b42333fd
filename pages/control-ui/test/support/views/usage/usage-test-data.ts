// Sessions for the usage view's logic tests.
import type { UsageSession } from '../../../../src/views/usage/usage-data';

export function usageSession(overrides: Partial<UsageSession> & { key: string }): UsageSession {
  return {
    label: '', sessionId: '', agentId: 'main', channel: '', chatType: 'direct', provider: 'openai', model: 'gpt-4o',
    updatedAt: 0, input: 0, output: 0, cacheRead: 0, cacheWrite: 0, totalTokens: 0, totalCost: 0,
    messages: 0, errors: 0, tools: [], contextTokens: null, daily: [],
    ...overrides,
  };
}

export const SAMPLE_SESSIONS: UsageSession[] = [
  usageSession({
    key: 'agent:main:main', label: 'Main desk', sessionId: 'a1b2c3', channel: 'webchat',
    totalTokens: 12_500, totalCost: 0.42, messages: 30, tools: ['web_search', 'read_file'], contextTokens: 5000,
  }),
  usageSession({
    key: 'agent:main:telegram:group:42', label: 'Family group', sessionId: 'd4e5f6', channel: 'telegram', chatType: 'group',
    provider: 'anthropic', model: 'claude-sonnet', totalTokens: 2_400_000, totalCost: 18.5, messages: 900, errors: 2,
  }),
  usageSession({
    key: 'agent:ops:cron:nightly', sessionId: 'a1x9', agentId: 'ops', channel: 'cron',
    totalTokens: 900, totalCost: 0, messages: 4, tools: ['exec'],
  }),
];
