import { describe, expect, it } from 'vitest';
import { tabFromNavigateMessage } from './navigate-message';

const PAGE = 'http://127.0.0.1:28789';
const navigate = (tab: unknown) => ({ type: 'brimvale:navigate', tab });

describe('the "brimvale:navigate" window message', () => {
  it.each([
    ['the page\'s own origin', PAGE, navigate('logs'), 'logs'],
    ['localhost with any port', 'http://localhost:5173', navigate('logs'), 'logs'],
    ['localhost without a port', 'https://localhost', navigate('cron'), 'cron'],
    ['127.0.0.1 on another port', 'http://127.0.0.1:1', navigate('system-settings'), 'systemSettings'],
    ['the origin "null"', 'null', navigate('Usage'), 'usage'],
    ['a foreign origin', 'https://example.com', navigate('logs'), null],
    ['a look-alike host', 'http://localhost.example.com', navigate('logs'), null],
    ['a loopback host with a path', 'http://localhost:1/x', navigate('logs'), null],
    ['another loopback address', 'http://127.0.0.2', navigate('logs'), null],
    ['another scheme', 'ws://localhost:1', navigate('logs'), null],
    ['another type', PAGE, { type: 'brimvale:open', tab: 'logs' }, null],
    ['a tab that is not text', PAGE, navigate(7), null],
    ['an unknown tab', PAGE, navigate('nowhere'), null],
    ['a tab id that is no route', PAGE, navigate('systemSettings'), null],
    ['an empty tab', PAGE, navigate(''), null],
    ['data that is text', PAGE, 'brimvale:navigate', null],
    ['no data', PAGE, null, null],
  ])('%s', (_name, origin, data, expected) => {
    expect(tabFromNavigateMessage({ origin, data }, PAGE)).toBe(expected);
  });
});
