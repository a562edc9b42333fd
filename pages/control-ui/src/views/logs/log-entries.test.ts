import { describe, expect, it } from 'vitest';
import { ALL_LEVELS_ON, LogBuffer, matchesLogFilter, parseLogLine } from './log-entries';

const lines = (from: number, count: number) => Array.from({ length: count }, (_, i) => `line ${from + i}`);

describe('parseLogLine', () => {
  it.each([
    ['the gateway file log', JSON.stringify({ 0: 'gateway/ws', 1: 'client connected', _meta: { logLevelName: 'INFO', name: 'gateway/ws' }, time: '2026-12-14T08:00:00.000+08:00' }),
      { level: 'info', subsystem: 'gateway/ws', message: 'client connected', time: '2026-12-14T08:00:00.000+08:00', atMs: Date.UTC(2026, 11, 14, 0) }],
    ['plain members, a time that is no moment', JSON.stringify({ level: 'warn', subsystem: 'cron', message: 'late', time: 't' }),
      { level: 'warn', subsystem: 'cron', message: 'late', time: 't', atMs: null }],
    ['a UTC time', JSON.stringify({ level: 'info', message: 'x', time: '2026-12-15T02:22:02.232Z' }),
      { time: '2026-12-15T02:22:02.232Z', atMs: Date.UTC(2026, 11, 15, 2, 22, 2, 232) }],
    ['an unknown level', JSON.stringify({ level: 'loud', message: 'x' }), { level: null, message: 'x' }],
    ['not JSON', 'panic: boom', { level: null, subsystem: null, message: 'panic: boom', time: null }],
    ['a JSON array', '[1,2]', { level: null, message: '[1,2]' }],
  ])('%s', (_name, raw, expected) => {
    expect(parseLogLine(raw, 7)).toMatchObject({ seq: 7, raw, ...expected });
  });
});

describe('LogBuffer', () => {
  it.each([
    // batches appended, then the messages of the first and last entry and the count held
    ['under the limit', [500, 500], 'line 0', 'line 999', 1000],
    ['exactly the limit', [500, 500, 500, 500], 'line 0', 'line 1999', 2000],
    ['one batch past the limit drops the oldest', [500, 500, 500, 500, 500], 'line 500', 'line 2499', 2000],
    ['an odd batch past the limit', [1990, 37], 'line 27', 'line 2026', 2000],
    ['one batch larger than the limit', [2600], 'line 600', 'line 2599', 2000],
  ])('keeps the newest 2,000: %s', (_name, batches, first, last, count) => {
    const buffer = new LogBuffer();
    let next = 0;
    for (const size of batches) {
      buffer.append(lines(next, size));
      next += size;
    }
    const entries = buffer.entries();
    expect([entries[0].message, entries[entries.length - 1].message, entries.length, buffer.length]).toEqual([first, last, count, count]);
    expect(entries.map((e) => e.seq)).toEqual(entries.map((_, i) => entries[0].seq + i));
  });

  it('an append leaves the blocks it did not touch as they were, so their rows are not rendered again', () => {
    const buffer = new LogBuffer();
    buffer.append(lines(0, 2000));
    const before = [...buffer.blocks];
    buffer.append(lines(2000, 500));
    const untouched = buffer.blocks.filter((block) => before.includes(block));
    // 2,000 lines in blocks of 50: the 30 newest blocks of the old ones survive untouched.
    expect(untouched.map((b) => b.id)).toEqual(before.slice(10).map((b) => b.id));
    expect(buffer.blocks.length).toBe(40);
  });
});

describe('matchesLogFilter', () => {
  const entry = parseLogLine(JSON.stringify({ level: 'error', subsystem: 'gateway/ws', message: 'Socket Closed' }), 0);
  const plain = parseLogLine('no level here', 1);
  it.each([
    ['no filter', entry, '', {}, true],
    ['text in any case', entry, 'socket closed', {}, true],
    ['text in the subsystem', entry, 'gateway/', {}, true],
    ['text absent', entry, 'timeout', {}, false],
    ['level switched off', entry, '', { error: false }, false],
    ['another level switched off', entry, '', { info: false }, true],
    ['a line without level passes the level switches', plain, '', { info: false, error: false }, true],
  ])('%s', (_name, e, text, off, expected) => {
    expect(matchesLogFilter(e, { text, levels: { ...ALL_LEVELS_ON, ...off } })).toBe(expected);
  });
});
