// A sortable, paged table for the list views. The state (sort and page) is a
// plain record the view's controller keeps; sorting and paging are free
// functions, so a controller test can check them without a DOM.
//
//   const COLUMNS: TableColumn<Entry>[] = [
//     { key: 'host', label: 'Host', value: (e) => e.host },
//     { key: 'seen', label: 'Last input', value: (e) => e.lastInputMs, render: (e) => ago(e.lastInputMs) },
//   ];
//   renderDataTable(entries, COLUMNS, controller.table, { rowKey: (e) => e.host, onTable: (next) => controller.setTable(next) });
import { html, nothing } from 'lit';
import { keyedList } from './keyed-list';
import { i18n, t } from '../i18n/i18n';
import { rowErrorCells } from './row-guard';

export type CellValue = string | number | null | undefined;

export interface TableColumn<Row> {
  key: string;
  label: string;
  /** What the column sorts on, and shows unless it has its own render. */
  value(row: Row): CellValue;
  render?(row: Row): unknown;
  /** Default true. */
  sortable?: boolean;
  /** How two non-blank values order; default numbers by size, texts by the locale (natural numbers). */
  compare?(a: CellValue, b: CellValue): number;
}

export type SortDirection = 'asc' | 'desc';

export interface TableState {
  sort: { key: string; direction: SortDirection } | null;
  /** Zero-based. */
  page: number;
  pageSize: number;
}

export function tableState(pageSize: number, sort: TableState['sort'] = null): TableState {
  return { sort, page: 0, pageSize };
}

/** A click on a column's header: ascending first, then the other way; back to the first page. */
export function sortedBy(state: TableState, key: string): TableState {
  const direction: SortDirection = state.sort?.key === key && state.sort.direction === 'asc' ? 'desc' : 'asc';
  return { ...state, sort: { key, direction }, page: 0 };
}

export function atPage(state: TableState, page: number): TableState {
  return { ...state, page };
}

const isBlank = (value: CellValue): value is null | undefined | '' => value === null || value === undefined || value === '';

// One collator a locale for every comparison: localeCompare with options
// builds one per call, which makes sorting thousands of rows take hundreds
// of ms. Texts sort by the chosen language's rules, not the browser's.
const collators = new Map<string, Intl.Collator>();

function textCollator(): Intl.Collator {
  const locale = i18n.getLocale();
  let collator = collators.get(locale);
  if (!collator) collators.set(locale, (collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' })));
  return collator;
}

function compareValues(a: CellValue, b: CellValue): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return textCollator().compare(String(a), String(b));
}

/** What sorting needs of a column: its key, value and order (not its label, which the view gives at render time). */
export type SortColumn<Row> = Pick<TableColumn<Row>, 'key' | 'value' | 'compare'>;

/** The rows in the state's order (stable; blank values last either way). */
export function sortRows<Row>(rows: readonly Row[], columns: readonly SortColumn<Row>[], sort: TableState['sort']): Row[] {
  const column = sort ? columns.find((c) => c.key === sort.key) : undefined;
  if (!sort || !column) return [...rows];
  const sign = sort.direction === 'asc' ? 1 : -1;
  const compare = column.compare ?? compareValues;
  return rows
    .map((row, index) => ({ row, index, value: column.value(row) }))
    .sort((x, y) => {
      const blankX = isBlank(x.value);
      const blankY = isBlank(y.value);
      if (blankX || blankY) return blankX === blankY ? x.index - y.index : blankX ? 1 : -1;
      return sign * compare(x.value, y.value) || x.index - y.index;
    })
    .map(({ row }) => row);
}

export interface TablePage<Row> {
  rows: Row[];
  /** The page shown, within the pages there are (a list that shrank moves it back). */
  page: number;
  pageCount: number;
}

export function pageOfRows<Row>(rows: readonly Row[], page: number, pageSize: number): TablePage<Row> {
  const size = Math.max(1, Math.floor(pageSize));
  const pageCount = Math.max(1, Math.ceil(rows.length / size));
  const shown = Math.min(Math.max(0, Math.floor(page)), pageCount - 1);
  return { rows: rows.slice(shown * size, (shown + 1) * size), page: shown, pageCount };
}

export interface TableActions<Row> {
  /** The record a row shows: a row's controls and what is typed in them stay with it when the list reloads or re-sorts. */
  rowKey(row: Row): string;
  onTable(next: TableState): void;
}

function ariaSort(state: TableState, key: string) {
  if (state.sort?.key !== key) return 'none';
  return state.sort.direction === 'asc' ? 'ascending' : 'descending';
}

function renderHeader<Row>(column: TableColumn<Row>, state: TableState, actions: TableActions<Row>) {
  if (column.sortable === false) return html`<th scope="col" data-key=${column.key}>${column.label}</th>`;
  const mark = state.sort?.key === column.key ? (state.sort.direction === 'asc' ? ' ▲' : ' ▼') : '';
  return html`<th scope="col" data-key=${column.key} aria-sort=${ariaSort(state, column.key)}>
    <button type="button" class="data-table__sort" @click=${() => actions.onTable(sortedBy(state, column.key))}>${column.label}${mark}</button>
  </th>`;
}

function renderCell<Row>(column: TableColumn<Row>, row: Row) {
  if (column.render) return html`<td data-key=${column.key}>${column.render(row)}</td>`;
  const value = column.value(row);
  return html`<td data-key=${column.key}>${isBlank(value) ? '' : String(value)}</td>`;
}

function renderPager(page: TablePage<unknown>, state: TableState, actions: Pick<TableActions<unknown>, 'onTable'>) {
  if (page.pageCount <= 1) return nothing;
  return html`<div class="data-table__pager">
    <button type="button" class="btn" data-action="previous-page" aria-label=${t('common.previousPage')} ?disabled=${page.page === 0}
      @click=${() => actions.onTable(atPage(state, page.page - 1))}>‹</button>
    <span class="data-table__page">${page.page + 1} / ${page.pageCount}</span>
    <button type="button" class="btn" data-action="next-page" aria-label=${t('common.nextPage')} ?disabled=${page.page >= page.pageCount - 1}
      @click=${() => actions.onTable(atPage(state, page.page + 1))}>›</button>
  </div>`;
}

export function renderDataTable<Row>(rows: readonly Row[], columns: readonly TableColumn<Row>[], state: TableState, actions: TableActions<Row>) {
  const page = pageOfRows(sortRows(rows, columns, state.sort), state.page, state.pageSize);
  return html`<div class="data-table">
    <table>
      <thead><tr>${columns.map((column) => renderHeader(column, state, actions))}</tr></thead>
      <tbody>${keyedList(page.rows, actions.rowKey, (row, key) => html`<tr data-row-key=${key}>${columns.map((column) => renderCell(column, row))}</tr>`, rowErrorCells(columns.length))}</tbody>
    </table>
    ${renderPager(page, state, actions)}
  </div>`;
}
