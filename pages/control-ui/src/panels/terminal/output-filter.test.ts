import { afterEach, describe, expect, it, vi } from 'vitest';
import { ECHO_SUPPRESSION_MS, EchoSuppressions, filterOutput } from './output-filter';

describe('the output filter', () => {
  it.each([
    { name: 'plain output passes', chunk: 'PS> dir\r\n', echoes: [], text: 'PS> dir\r\n', pending: [] },
    { name: 'entering and leaving the alternate screen go', chunk: 'a\x1b[?1049hb\x1b[?1049lc', echoes: [], text: 'abc', pending: [] },
    { name: 'other private modes stay', chunk: '\x1b[?25l\x1b[?1049h\x1b[?2004h', echoes: [], text: '\x1b[?25l\x1b[?2004h', pending: [] },
    { name: 'a mode switch cut between chunks is not recognised', chunk: '\x1b[?104', echoes: [], text: '\x1b[?104', pending: [] },
    { name: 'a hidden echo goes once, its second occurrence stays', chunk: '^C\r\n^C', echoes: ['^C'], text: '\r\n^C', pending: [] },
    { name: 'an echo the chunk lacks stays registered', chunk: 'prompt> ', echoes: ['^C'], text: 'prompt> ', pending: ['^C'] },
    { name: 'each registered echo goes once', chunk: '^U^C> ', echoes: ['^C', '^U', '^D'], text: '> ', pending: ['^D'] },
    { name: 'an echo split by an alternate-screen switch is found after the switch goes', chunk: '^\x1b[?1049lC', echoes: ['^C'], text: '', pending: [] },
  ])('$name', ({ chunk, echoes, text, pending }) => {
    expect(filterOutput(chunk, echoes)).toEqual({ text, pendingEchoes: pending });
  });
});

describe('the hidden echoes', () => {
  afterEach(() => vi.useRealTimers());

  it('are forgotten together 500 ms after the last registration', () => {
    vi.useFakeTimers();
    const echoes = new EchoSuppressions();
    echoes.suppress('^C');
    vi.advanceTimersByTime(ECHO_SUPPRESSION_MS - 1);
    echoes.suppress('^U');
    vi.advanceTimersByTime(ECHO_SUPPRESSION_MS - 1);
    expect(echoes.filter('^C')).toBe('');
    vi.advanceTimersByTime(1);
    expect(echoes.filter('^U')).toBe('^U');
  });

  it('register a text once however often it is asked for', () => {
    const echoes = new EchoSuppressions();
    echoes.suppress('^C');
    echoes.suppress('^C');
    expect(echoes.filter('^C^C')).toBe('^C');
  });
});
