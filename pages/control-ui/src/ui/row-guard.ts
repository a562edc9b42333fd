// A row of a list that cannot be rendered (a value no formatter foresaw)
// shows its error in its own place; the rest of the list and the view go on.
import { html } from 'lit';
import { ownText } from '../i18n/i18n';
import { renderDangerCallout } from './callout';

/** What a row shows in its place when rendering it failed, given the error's text. */
export type RowFallback = (message: string) => unknown;

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** An entry's error as a block of its own (in a list of cards or items). */
export const rowErrorBlock: RowFallback = (message) =>
  html`<div class="row-error">${renderDangerCallout(ownText('common.rowError', { error: message }))}</div>`;

/** An item's error as an item of its list. */
export const rowErrorItem: RowFallback = (message) =>
  html`<li class="row-error">${renderDangerCallout(ownText('common.rowError', { error: message }))}</li>`;

/** A table row's error as a row across its `columns`. */
export const rowErrorCells = (columns: number): RowFallback => (message) =>
  html`<tr class="row-error"><td colspan=${columns}>${renderDangerCallout(ownText('common.rowError', { error: message }))}</td></tr>`;

/** `render()`, or the fallback with its error when it throws. */
export function guardedRow(render: () => unknown, fallback: RowFallback): unknown {
  try {
    return render();
  } catch (error) {
    console.error('[view] a row could not be shown:', error);
    return fallback(messageOf(error));
  }
}
