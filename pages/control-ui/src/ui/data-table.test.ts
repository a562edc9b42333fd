import { html, render } from 'lit';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n/i18n';
import { renderDangerCallout } from './callout';
import { atPage, pageOfRows, renderDataTable, sortRows, sortedBy, tableState, type TableColumn, type TableState } from './data-table';
import { renderEmptyState } from './empty-state';

interface Row { name: string; count: number | null }

const COLUMNS: TableColumn<Row>[] = [
  { key: 'name', label: 'Name', value: (row) => row.name },
  { key: 'count', label: 'Count', value: (row) => row.count, render: (row) => `#${row.count ?? '-'}` },
  { key: 'fixed', label: 'Fixed', value: () => 'x', sortable: false },
];

const ROWS: Row[] = [
  { name: 'node10', count: 3 },
  { name: 'Node2', count: null },
  { name: 'alpha', count: 20 },
  { name: 'beta', count: 3 },
];

const names = (rows: Row[]) => rows.map((row) => row.name);

const mount = (template: unknown) => {
  const container = document.createElement('div');
  render(template, container);
  document.body.append(container);
  return container;
};

afterEach(() => document.body.replaceChildren());

describe('sorting', () => {
  it.each([
    ['no sort keeps the order', null, ['node10', 'Node2', 'alpha', 'beta']],
    ['texts ascending, case aside, digits as numbers', { key: 'name', direction: 'asc' }, ['alpha', 'beta', 'Node2', 'node10']],
    ['texts descending', { key: 'name', direction: 'desc' }, ['node10', 'Node2', 'beta', 'alpha']],
    ['numbers ascending, ties in list order, blanks last', { key: 'count', direction: 'asc' }, ['node10', 'beta', 'alpha', 'Node2']],
    ['numbers descending, blanks still last', { key: 'count', direction: 'desc' }, ['alpha', 'node10', 'beta', 'Node2']],
    ['an unknown column keeps the order', { key: 'gone', direction: 'asc' }, ['node10', 'Node2', 'alpha', 'beta']],
  ] as const)('%s', (_name, sort, expected) => {
    expect(names(sortRows(ROWS, COLUMNS, sort))).toEqual(expected);
  });

  it('orders texts by the chosen language\'s rules', async () => {
    // Han characters by pinyin in Chinese (a, bei, zhong), by code point otherwise.
    const rows: Row[] = ['中', '北', '阿'].map((name) => ({ name, count: null }));
    const sorted = () => names(sortRows(rows, COLUMNS, { key: 'name', direction: 'asc' }));
    expect(sorted()).toEqual(['中', '北', '阿']);
    try {
      await i18n.setLocale('zh-CN');
      expect(sorted()).toEqual(['阿', '北', '中']);
    } finally {
      await i18n.setLocale('en');
    }
  });

  it('a header click sorts ascending, then descending, and returns to the first page', () => {
    const state = atPage(tableState(2), 1);
    const first = sortedBy(state, 'count');
    expect(first).toEqual({ sort: { key: 'count', direction: 'asc' }, page: 0, pageSize: 2 });
    expect(sortedBy(first, 'count').sort).toEqual({ key: 'count', direction: 'desc' });
    expect(sortedBy(sortedBy(first, 'count'), 'name').sort).toEqual({ key: 'name', direction: 'asc' });
  });
});

describe('paging', () => {
  it.each([
    [0, 2, ['a', 'b'], 0, 3],
    [2, 2, ['e'], 2, 3],
    // A list that shrank under the page shown moves back to its last page.
    [7, 2, ['e'], 2, 3],
    [-1, 2, ['a', 'b'], 0, 3],
    [0, 10, ['a', 'b', 'c', 'd', 'e'], 0, 1],
  ])('page %i of size %i shows %j (page %i of %i)', (page, size, rows, shown, count) => {
    expect(pageOfRows(['a', 'b', 'c', 'd', 'e'], page, size)).toEqual({ rows, page: shown, pageCount: count });
  });

  it('an empty list has one empty page', () => {
    expect(pageOfRows([], 0, 25)).toEqual({ rows: [], page: 0, pageCount: 1 });
  });
});

describe('the table', () => {
  it('renders the page in the sort order, marks the sorted column, and hands clicks back as the next state', () => {
    const states: TableState[] = [];
    const page = mount(renderDataTable(ROWS, COLUMNS, { sort: { key: 'name', direction: 'asc' }, page: 1, pageSize: 2 }, { rowKey: (row) => row.name, onTable: (next) => states.push(next) }));
    const cells = [...page.querySelectorAll('tbody tr')].map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent));
    expect(cells).toEqual([['Node2', '#-', 'x'], ['node10', '#3', 'x']]);
    expect(page.querySelector('th[data-key=name]')?.getAttribute('aria-sort')).toBe('ascending');
    expect(page.querySelector('th[data-key=fixed] button')).toBeNull();
    expect(page.querySelector('.data-table__page')?.textContent).toBe('2 / 2');
    expect(page.querySelector<HTMLButtonElement>('[data-action=next-page]')?.disabled).toBe(true);
    page.querySelector<HTMLButtonElement>('[data-action=previous-page]')!.click();
    page.querySelector<HTMLButtonElement>('th[data-key=name] button')!.click();
    expect(states).toEqual([
      { sort: { key: 'name', direction: 'asc' }, page: 0, pageSize: 2 },
      { sort: { key: 'name', direction: 'desc' }, page: 0, pageSize: 2 },
    ]);
  });

  it('keeps a row\'s controls, and what is typed in them, with its record when the list reloads in another order', () => {
    const withInput: TableColumn<Row>[] = [...COLUMNS, { key: 'edit', label: '', value: () => null, render: (row) => html`<input data-for=${row.name} />` }];
    const container = document.createElement('div');
    const show = (rows: Row[]) => render(renderDataTable(rows, withInput, tableState(25), { rowKey: (row) => row.name, onTable: () => {} }), container);
    show([ROWS[2], ROWS[3]]);
    container.querySelector<HTMLInputElement>('input[data-for=alpha]')!.value = 'typed for alpha';
    show([{ name: 'gamma', count: 1 }, ROWS[3], ROWS[2]]);
    const typed = [...container.querySelectorAll<HTMLInputElement>('input')].map((input) => [input.dataset.for, input.value]);
    expect(typed).toEqual([['gamma', ''], ['beta', ''], ['alpha', 'typed for alpha']]);
  });

  it('shows no pager for a single page', () => {
    expect(mount(renderDataTable(ROWS, COLUMNS, tableState(25), { rowKey: (row) => row.name, onTable: () => {} })).querySelector('.data-table__pager')).toBeNull();
  });
});

describe('callout and empty state', () => {
  it('shows a view\'s error as an alert and nothing without one', () => {
    expect(mount(renderDangerCallout('boom')).querySelector('.callout--danger[role=alert]')?.textContent).toBe('boom');
    expect(mount(renderDangerCallout(null)).textContent).toBe('');
    expect(mount(renderEmptyState('暂无实例。')).querySelector('.empty-state')?.textContent).toBe('暂无实例。');
  });
});
