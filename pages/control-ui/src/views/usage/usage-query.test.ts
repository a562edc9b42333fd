import { describe, expect, it } from 'vitest';
import { shownText } from '../../i18n/i18n';
import { matchesPattern, matchesQuery, parseQueryNumber, parseUsageQuery } from './usage-query';
import { SAMPLE_SESSIONS } from '../../../test/support/views/usage/usage-test-data';

const keysMatching = (query: string) => {
  const parsed = parseUsageQuery(query);
  if (!parsed.ok) throw new Error(shownText(parsed.error));
  return SAMPLE_SESSIONS.filter((session) => matchesQuery(session, parsed.terms)).map((session) => session.key);
};

const MAIN = 'agent:main:main';
const GROUP = 'agent:main:telegram:group:42';
const CRON = 'agent:ops:cron:nightly';

describe('the usage query language', () => {
  it.each([
    ['', [MAIN, GROUP, CRON]],
    ['   ', [MAIN, GROUP, CRON]],
    ['agent:main', [MAIN, GROUP]],
    ['AGENT:OPS', [CRON]],
    ['channel:telegram', [GROUP]],
    ['chat:group', [GROUP]],
    ['provider:anthropic', [GROUP]],
    ['model:gpt', [MAIN, CRON]],
    ['tool:exec', [CRON]],
    ['tool:search', [MAIN]],
    ['label:"family group"', [GROUP]],
    ['label:desk', [MAIN]],
    // Wildcards: the whole text must fit; without them a part is enough.
    ['key:agent:main:*', [MAIN, GROUP]],
    ['key:agent:*:cron:*', [CRON]],
    ['key:agent:main', [MAIN, GROUP]],
    ['key:*:4?', [GROUP]],
    ['key:*:4', []],
    ['id:a1*', [MAIN, CRON]],
    ['id:a1??', [CRON]],
    ['id:A1B2C3', [MAIN]],
    ['session:family*', [GROUP]],
    ['session:d4e5f6', [GROUP]],
    ['has:tools', [MAIN, CRON]],
    ['has:errors', [GROUP]],
    ['has:label', [MAIN, GROUP]],
    ['has:context', [MAIN]],
    ['has:cost', [MAIN, GROUP]],
    // Number suffixes k and m.
    ['mintokens:10k', [MAIN, GROUP]],
    ['mintokens:2.4m', [GROUP]],
    ['maxtokens:1k', [CRON]],
    ['mincost:0.42', [MAIN, GROUP]],
    ['maxcost:$1', [MAIN, CRON]],
    ['minmessages:30 maxmessages:900', [MAIN, GROUP]],
    ['minmessages:1K', []],
    // Every term must hold; bare words search the names.
    ['agent:main has:tools', [MAIN]],
    ['telegram', [GROUP]],
    ['"main desk"', [MAIN]],
    ['nightly agent:ops', [CRON]],
  ])('%j shows %j', (query, keys) => {
    expect(keysMatching(query)).toEqual(keys);
  });

  it.each([
    ['colour:red', 'Unknown filter "colour". Use one of: agent, channel, chat, provider, model, tool, label, key, session, id, has, mintokens, maxtokens, mincost, maxcost, minmessages, maxmessages.'],
    ['agent:', '"agent:" needs a value.'],
    ['mintokens:lots', '"mintokens:" needs a number such as 1500, 10k or 2m, not "lots".'],
    ['maxcost:5x', '"maxcost:" needs a number such as 1500, 10k or 2m, not "5x".'],
    ['mintokens:-5', '"mintokens:" needs a number such as 1500, 10k or 2m, not "-5".'],
    ['has:money', '"has:" takes one of tools, errors, label, context, cost, not "money".'],
    ['label:"open', 'The query has a quote that is not closed.'],
  ])('%j cannot be read: %s', (query, error) => {
    const parsed = parseUsageQuery(query);
    expect(parsed.ok ? parsed : shownText(parsed.error)).toBe(error);
  });

  it.each([
    ['1500', 1500], ['10k', 10_000], ['2.5K', 2500], ['3m', 3_000_000], ['1.2M', 1_200_000], ['.5', 0.5], ['$0.40', 0.4],
    ['', null], ['k', null], ['1e3', null], ['1,000', null], ['10 k', null], ['1b', null],
  ])('the number %j is %j', (text, value) => {
    expect(parseQueryNumber(text)).toBe(value);
  });

  it('treats the pattern characters of regular expressions as plain text', () => {
    expect(matchesPattern('agent:main:(x)', 'agent:main:(*)')).toBe(true);
    expect(matchesPattern('agent.main', 'agent?main')).toBe(true);
    expect(matchesPattern('agentXmain', 'agent.main*')).toBe(false);
  });
});
