import { describe, expect, it } from 'vitest';
import { PaletteState, filterPaletteEntries, isPaletteShortcut, paletteEntries } from './palette';

const entries = paletteEntries([{ name: 'new', description: 'Start a new session' }]);
const labels = (list: { label: string }[]) => list.map((entry) => entry.label);

describe('the palette entries', () => {
  it('lists slash commands, navigation and skills in their categories', () => {
    expect(entries.map((entry) => [entry.category, entry.label, entry.action])).toEqual([
      ['Search', '/new', { kind: 'composer', text: '/new' }],
      ['Navigation', 'Overview', { kind: 'tab', tab: 'overview' }],
      ['Navigation', 'Sessions', { kind: 'tab', tab: 'sessions' }],
      ['Navigation', 'Scheduled', { kind: 'tab', tab: 'cron' }],
      ['Navigation', 'Skills', { kind: 'tab', tab: 'skills' }],
      ['Navigation', 'Settings', { kind: 'tab', tab: 'config' }],
      ['Navigation', 'Agents', { kind: 'tab', tab: 'agents' }],
      ['Skills', 'Shell Command', { kind: 'composer', text: '/skill shell' }],
      ['Skills', 'Debug Mode', { kind: 'composer', text: '/verbose full' }],
    ]);
  });

  it.each([
    ['', 9],
    ['   ', 9],
    ['SESS', ['/new', 'Sessions']],
    ['sched', ['Scheduled']],
    ['full output', ['Debug Mode']],
    ['nothing like it', []],
  ])('the query "%s" keeps %j', (query, expected) => {
    const kept = filterPaletteEntries(entries, query);
    expect(typeof expected === 'number' ? kept.length : labels(kept)).toEqual(expected);
  });
});

describe('the palette shortcut', () => {
  it.each([
    [{ key: 'k', ctrlKey: true }, true],
    [{ key: 'K', ctrlKey: true }, true],
    [{ key: 'k', metaKey: true }, true],
    [{ key: 'K', ctrlKey: true, shiftKey: true }, false],
    [{ key: 'k' }, false],
    [{ key: 'j', ctrlKey: true }, false],
  ])('%j is %s', (event, expected) => {
    expect(isPaletteShortcut({ ctrlKey: false, metaKey: false, shiftKey: false, ...event })).toBe(expected);
  });
});

describe('the palette state', () => {
  it('opens cleared on the first entry, filters, and wraps the selection', () => {
    const palette = new PaletteState(() => entries);
    palette.toggle();
    palette.setQuery('s');
    palette.move(2);
    palette.toggle();
    expect(palette.open).toBe(false);

    palette.toggle();
    expect([palette.open, palette.query, palette.current()?.label]).toEqual([true, '', '/new']);
    palette.move(-1);
    expect(palette.current()?.label).toBe('Debug Mode');
    palette.move(1);
    expect(palette.current()?.label).toBe('/new');

    palette.setQuery('sessions');
    expect(labels(palette.visible())).toEqual(['Sessions']);
    palette.move(1);
    expect(palette.current()?.label).toBe('Sessions');
    palette.setQuery('zzz');
    palette.move(1);
    expect(palette.current()).toBeUndefined();
  });
});
