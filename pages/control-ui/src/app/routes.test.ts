import { describe, expect, it } from 'vitest';
import { addressForTab, onboardingFromAddress, sessionFromAddress, tabFromPath } from './routes';

describe('the tab of a page path', () => {
  it.each([
    ['/', '', 'chat'],
    ['/index.html', '', 'chat'],
    ['/chat', '', 'chat'],
    ['/Sessions/', '', 'sessions'],
    ['/system-settings', '', 'systemSettings'],
    ['/ai-agents', '', 'aiAgents'],
    ['/systemSettings', '', null],
    ['/nothing-known', '', null],
    ['/ui', '/ui', 'chat'],
    ['/ui/', '/ui', 'chat'],
    ['/ui/index.html', '/ui', 'chat'],
    ['/ui/LOGS', '/ui', 'logs'],
    ['/uix/logs', '/ui', null],
    ['/ui/ui/logs', '/ui', null],
    ['/deep/ui/terminal', '/deep/ui', 'terminal'],
  ])('%s under "%s" is %s', (path, basePath, tab) => {
    expect(tabFromPath(path, basePath)).toBe(tab);
  });
});

describe('the address of a tab', () => {
  const origin = 'http://127.0.0.1:28789';
  it.each([
    ['chat with the session set', '/', 'chat', '', 'main', '/chat?session=main'],
    ['chat replacing another session', '/chat?session=a&x=1', 'chat', '', 'agent:b:main', '/chat?session=agent%3Ab%3Amain&x=1'],
    ['another tab drops the session', '/chat?session=main', 'logs', '', 'main', '/logs'],
    ['other parameters and the fragment stay', '/logs?x=1#part', 'sessions', '', 'main', '/sessions?x=1#part'],
    ['under a base path', '/ui/index.html', 'systemSettings', '/ui', 'main', '/ui/system-settings'],
    ['an unknown tab is the root', '/ui/logs', 'nope', '/ui', 'main', '/ui/'],
  ])('%s', (_name, from, tab, basePath, sessionKey, expected) => {
    expect(addressForTab(`${origin}${from}`, tab, basePath, sessionKey)).toBe(`${origin}${expected}`);
  });
});

describe('the session of an address', () => {
  it.each([
    ['/chat?session=agent%3Aops%3Amain', 'agent:ops:main'],
    ['/chat?session=%20x%20', 'x'],
    ['/chat?session=', null],
    ['/chat?session=%20', null],
    ['/chat', null],
  ])('%s gives %s', (path, expected) => {
    expect(sessionFromAddress(`http://localhost${path}`)).toBe(expected);
  });
});

describe('the onboarding flag of an address', () => {
  it.each([
    ['?onboarding=1', true],
    ['?onboarding=%20TRUE%20', true],
    ['?onboarding=yes', true],
    ['?onboarding=On', true],
    ['?onboarding=0', false],
    ['?onboarding=', false],
    ['?onboarding=enabled', false],
    ['', false],
  ])('%s is %s', (query, expected) => {
    expect(onboardingFromAddress(`http://localhost/chat${query}`)).toBe(expected);
  });
});
