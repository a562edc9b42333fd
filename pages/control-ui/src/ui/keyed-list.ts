// A list rendered with each entry's DOM kept by the record it shows: its
// controls, what is typed in them, focus and selection stay with the record
// when the list reloads, re-sorts or pages, never with the place it had.
import { repeat } from 'lit/directives/repeat.js';
import { guardedRow, rowErrorBlock, type RowFallback } from './row-guard';

// A repeated key made unique by its turn (lit's repeat needs distinct keys;
// a list from elsewhere may repeat one).
function uniqueKeys<T>(items: readonly T[], keyOf: (item: T) => string): string[] {
  const seen = new Map<string, number>();
  return items.map((item) => {
    const key = keyOf(item);
    const turn = seen.get(key) ?? 0;
    seen.set(key, turn + 1);
    return turn === 0 ? key : `${key}#${turn}`;
  });
}

/**
 * The entries rendered keyed by their record; `render` gets the key it was
 * given. An entry whose render throws shows `fallback` with the error in its
 * place, and the others render as usual.
 */
export function keyedList<T>(items: readonly T[], keyOf: (item: T) => string, render: (item: T, key: string) => unknown, fallback: RowFallback = rowErrorBlock) {
  const keys = uniqueKeys(items, keyOf);
  return repeat(items, (_item, index) => keys[index], (item, index) => guardedRow(() => render(item, keys[index]), fallback));
}
