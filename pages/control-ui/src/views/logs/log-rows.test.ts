import { afterEach, describe, expect, it } from 'vitest';
import { formatDateTime, formatTimeOfDay, i18n } from '../../i18n/i18n';
import { ALL_LEVELS_ON, LogBuffer } from './log-entries';
import { LogRowsCache } from './log-rows';

const lines = (from: number, count: number) => Array.from({ length: count }, (_, i) => JSON.stringify({ level: i % 2 ? 'warn' : 'info', message: `m${from + i}` }));

// The messages of the rows of every block, and whether each row element existed before.
const NO_FILTER = { text: '', levels: { ...ALL_LEVELS_ON } };

function renderAll(cache: LogRowsCache, buffer: LogBuffer, filter = NO_FILTER) {
  cache.retainOnly(buffer.blocks);
  const rows = buffer.blocks.flatMap((block) => [...cache.blockElement(block, filter).querySelectorAll('.log-row')]);
  return rows as HTMLElement[];
}

describe('LogRowsCache', () => {
  afterEach(async () => {
    await i18n.setLocale('en');
  });

  it('writes a time as a time of day in the chosen language, and again after a switch', async () => {
    const at = Date.UTC(2026, 11, 15, 2, 22, 2, 232);
    const buffer = new LogBuffer();
    const cache = new LogRowsCache();
    buffer.append([JSON.stringify({ level: 'info', message: 'm', time: new Date(at).toISOString() }), JSON.stringify({ level: 'info', message: 'n', time: 'boot' })]);
    const times = () => renderAll(cache, buffer).map((row) => row.querySelector<HTMLElement>('.log-row__time')!);
    expect(times().map((time) => [time.textContent, time.title])).toEqual([[formatTimeOfDay(at), formatDateTime(at)], ['boot', '']]);
    await i18n.setLocale('zh-TW');
    const switched = times()[0].textContent;
    expect(switched).toBe(formatTimeOfDay(at));
    expect(switched).toMatch(/[上下]午/);
  });

  it('an append builds rows only for the new entries, a trim drops the oldest rows, text stays text', () => {
    const buffer = new LogBuffer(100);
    const cache = new LogRowsCache();
    buffer.append([...lines(0, 29), '<b onclick="x()">raw</b>']);
    const first = renderAll(cache, buffer);
    first.forEach((row) => { row.dataset.old = '1'; });
    expect(first[29].querySelector('.log-row__message')!.innerHTML).toBe('&lt;b onclick="x()"&gt;raw&lt;/b&gt;');

    buffer.append(lines(30, 90));
    const after = renderAll(cache, buffer);
    expect(after).toHaveLength(100);
    expect(after.filter((row) => row.dataset.old).length).toBe(10);
    expect(after[0].querySelector('.log-row__message')!.textContent).toBe('m20');
    expect(after[0]).toBe(first[20]);
  });

  it('a filter change builds the block again with only the matching rows', () => {
    const buffer = new LogBuffer();
    const cache = new LogRowsCache();
    buffer.append(lines(0, 10));
    renderAll(cache, buffer);
    const warnOnly = renderAll(cache, buffer, { text: '', levels: { ...ALL_LEVELS_ON, info: false } });
    expect(warnOnly.map((row) => row.querySelector('.log-row__message')!.textContent)).toEqual(['m1', 'm3', 'm5', 'm7', 'm9']);
  });
});
