// The reading aids of the thread: pinned messages, messages hidden here
// (after a confirmation unless the user chose to skip it), the search and the
// side panel. Pins and hidden marks are kept in this browser (local-marks.ts).
import type { ShownText } from '../../i18n/i18n';
import type { ChatState } from './chat-state';
import { messageKey } from './chat-message';
import { rememberSkipDeleteConfirm, skipDeleteConfirm } from './local-marks';
import { changeMarkSet, noteMarkChange } from './marked-copies';

export function togglePin(chat: ChatState, key: string): void {
  const next = new Set(chat.pinned);
  if (!next.delete(key)) next.add(key);
  chat.pinned = changeMarkSet(chat, 'pinned', chat.pinned, next);
  noteMarkChange(chat, key);
  chat.host.requestUpdate();
}

/** Hides a message here, after a confirmation unless the user chose to skip it. */
export function requestHide(chat: ChatState, key: string): void {
  if (skipDeleteConfirm()) hide(chat, key);
  else chat.pendingHide = key;
  chat.host.requestUpdate();
}

export function confirmHide(chat: ChatState, dontAskAgain: boolean): void {
  if (chat.pendingHide === null) return;
  if (dontAskAgain) rememberSkipDeleteConfirm();
  hide(chat, chat.pendingHide);
  chat.pendingHide = null;
  chat.host.requestUpdate();
}

export function cancelHide(chat: ChatState): void {
  chat.pendingHide = null;
  chat.host.requestUpdate();
}

function hide(chat: ChatState, key: string): void {
  chat.hidden = changeMarkSet(chat, 'deleted', chat.hidden, new Set(chat.hidden).add(key));
  noteMarkChange(chat, key);
}

/** Shows the thread's hidden messages again (the ones the toolbar counts). */
export function showAllHidden(chat: ChatState): void {
  const shown = chat.messages.map((message, index) => messageKey(message, index)).filter((key) => chat.hidden.has(key));
  chat.hidden = changeMarkSet(chat, 'deleted', chat.hidden, new Set([...chat.hidden].filter((key) => !shown.includes(key))));
  for (const key of shown) noteMarkChange(chat, key);
  chat.host.requestUpdate();
}

export function setSearch(chat: ChatState, query: string): void {
  chat.searchQuery = query;
  chat.host.requestUpdate();
}

export function openSidePanel(chat: ChatState, title: ShownText, text: string): void {
  chat.sidePanel = { title, text };
  chat.host.requestUpdate();
}

export function closeSidePanel(chat: ChatState): void {
  chat.sidePanel = null;
  chat.host.requestUpdate();
}
