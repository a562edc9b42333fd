// What the chat does to its session: switching session or agent, the
// session's overrides (model and levels), reset, compact and steer, the
// export, and the display settings it toggles.
import type { GatewayRequester } from '../../gateway/client';
import { sessionsCompact, sessionsPatch, sessionsReset, sessionsSteer } from '../../gateway/methods';
import { ownText, type OwnText } from '../../i18n/i18n';
import { SPLIT_RATIO_MAX, SPLIT_RATIO_MIN } from '../../settings/ui-settings';
import { downloadText } from '../../ui/download';
import { exportFileName, exportJson, exportMarkdown } from './chat-export';
import type { ChatState, SessionPatch } from './chat-state';
import { loadChat, loadHistory, loadSessions } from './history';
import { chatErrorText, showNotConnected } from './send-queue';
import { withTimeout } from './timeout';

export const COMPACT_NOTICE_MS = 5_000;
/**
 * How long a session action waits for the gateway's answer: the gateway
 * answers these itself, as it acknowledges a send, within a send's wait.
 */
export const SESSION_ACTION_TIMEOUT_MS = 30_000;
/**
 * Compaction asks a model to summarise the whole transcript, which on a long
 * session or a slow (local) model takes minutes: its wait is that of a long
 * model answer, not of an acknowledgement.
 */
export const COMPACT_TIMEOUT_MS = 5 * 60_000;
/** What an action's wait rejects with when the gateway does not answer in time. */
const ACTION_UNANSWERED = 'session action unanswered';

type ActionKind = keyof ChatState['latest']['actions'];
/**
 * How a session action ended for the page: done; failed (refused, unanswered
 * in time, not connected), its error shown unless a later action of its kind
 * took its place; or its answer dropped (another session is shown, or it
 * succeeded after a later action of its kind was asked).
 */
export type ActionOutcome = 'done' | 'failed' | 'dropped';

export function switchSession(chat: ChatState, key: string): void {
  if (key === '' || key === chat.sessionKey) return;
  chat.host.setSessionKey(key);
  // The page resets the chat as it shows another session; once is all: a
  // second reset would take away what the first brought back (a run's note).
  if (chat.shownSessionKey !== key) chat.resetState();
  void loadChat(chat);
}

/**
 * What the page does when an action that timed out succeeds after all:
 * `shown` puts its own outcome in place while it is the latest of its kind in
 * the session shown; `tookEffect` runs whatever else (its text given back to
 * the composer goes again).
 */
export interface LateSuccess {
  shown?: () => void;
  tookEffect?: () => void;
}

export async function patchSession(chat: ChatState, patch: SessionPatch, late: LateSuccess = {}): Promise<ActionOutcome> {
  return sessionAction(chat, 'patch', (client) => sessionsPatch(client, { key: chat.sessionKey, ...patch }), SESSION_ACTION_TIMEOUT_MS, late);
}

export async function resetSession(chat: ChatState, late: LateSuccess = {}): Promise<ActionOutcome> {
  // Reset after its time-out, the session's history is another one: it loads again, as at once.
  const outcome = await sessionAction(chat, 'reset', (client) => sessionsReset(client, { key: chat.sessionKey }), SESSION_ACTION_TIMEOUT_MS, { ...late, shown: () => void loadHistory(chat) });
  if (outcome === 'done') await loadHistory(chat);
  return outcome;
}

export async function compactSession(chat: ChatState, late: LateSuccess = {}): Promise<ActionOutcome> {
  if (chat.compactTimer !== null) clearTimeout(chat.compactTimer);
  const ownRunning = ownText('chat.compact.running');
  chat.compactNotice = ownRunning;
  chat.host.requestUpdate();
  const outcome = await sessionAction(chat, 'compact', (client) => sessionsCompact(client, { key: chat.sessionKey }), COMPACT_TIMEOUT_MS, { ...late, shown: () => showCompacted(chat) });
  // A compaction asked again since, or a switch of session, took the notice over.
  if (chat.compactNotice !== ownRunning) return outcome;
  if (outcome === 'done') showCompacted(chat);
  else chat.compactNotice = null;
  chat.host.requestUpdate();
  return outcome;
}

// The compaction's "done", for a while.
function showCompacted(chat: ChatState): void {
  if (chat.compactTimer !== null) clearTimeout(chat.compactTimer);
  chat.compactNotice = ownText('chat.compact.done');
  chat.host.requestUpdate();
  chat.compactTimer = setTimeout(() => {
    chat.compactTimer = null;
    chat.compactNotice = null;
    chat.host.requestUpdate();
  }, COMPACT_NOTICE_MS);
}

export async function steer(chat: ChatState, message: string, late: LateSuccess = {}): Promise<ActionOutcome> {
  if (message.trim() === '') return 'dropped';
  return sessionAction(chat, 'steer', (client) => sessionsSteer(client, { key: chat.sessionKey, message: message.trim() }), SESSION_ACTION_TIMEOUT_MS, late);
}

/**
 * One session method; its failure becomes the last error; the list reloads
 * after. A gateway that does not answer within SESSION_ACTION_TIMEOUT_MS (paused,
 * hung) leaves no control waiting: the action fails with a note. Only the
 * answer to the latest action of its kind, in the session still shown,
 * changes what the page shows. A success after the time-out reloads the
 * session list, which then shows what the gateway did, takes its time-out
 * note away while still shown, and does what `late` says.
 */
async function sessionAction(
  chat: ChatState,
  kind: ActionKind,
  action: (client: GatewayRequester) => Promise<unknown>,
  timeoutMs: number,
  late: LateSuccess,
): Promise<ActionOutcome> {
  const client = chat.client();
  if (!client) {
    showNotConnected(chat);
    return 'failed';
  }
  const sessionKey = chat.sessionKey;
  const latest = chat.latest.actions[kind].begin();
  const current = () => latest() && sessionKey === chat.sessionKey;
  const asked = action(client);
  try {
    await withTimeout(asked, timeoutMs, ACTION_UNANSWERED);
    if (!current()) return 'dropped';
    chat.lastError = null;
    void loadSessions(chat, client);
    return 'done';
  } catch (error) {
    const unanswered = error instanceof Error && error.message === ACTION_UNANSWERED;
    // Its own note, by identity: a later action's note of the same words is that one's.
    const note = ownText('chat.action.unanswered');
    if (unanswered) void asked.then(() => afterLateAnswer(chat, client, sessionKey, current, note, late), () => {});
    if (sessionKey !== chat.sessionKey) return 'dropped';
    // A later action of its kind shows its own outcome; this one still failed (a typed command comes back).
    if (!latest()) return 'failed';
    chat.lastError = unanswered ? note : chatErrorText(error);
    chat.host.requestUpdate();
    return 'failed';
  }
}

/**
 * An action that timed out succeeded after all: what it changed takes effect
 * (`late.tookEffect`) wherever the user went. In the session still shown the
 * session list shows what the gateway did and its time-out `note` goes; an
 * action with an outcome of its own (compaction's "done", reset's history)
 * shows it while nothing took its place.
 */
function afterLateAnswer(chat: ChatState, client: GatewayRequester, sessionKey: string, current: () => boolean, note: OwnText, late: LateSuccess): void {
  late.tookEffect?.();
  if (sessionKey !== chat.sessionKey) return;
  void loadSessions(chat, client);
  if (chat.lastError === note) chat.lastError = null;
  chat.host.requestUpdate();
  if (current()) late.shown?.();
}

/** Hands the shown conversation to the browser's download as Markdown or JSON. */
export function exportConversation(chat: ChatState, kind: 'md' | 'json'): void {
  const messages = chat.visibleMessages().map(({ message }) => message);
  const fileName = exportFileName(chat.sessionKey, kind);
  if (kind === 'md') downloadText(fileName, exportMarkdown(chat.sessionKey, messages), 'text/markdown');
  else downloadText(fileName, exportJson(chat.sessionKey, messages), 'application/json');
}

export function toggleSetting(chat: ChatState, key: 'chatShowThinking' | 'chatShowToolCalls' | 'chatFocusMode'): void {
  if (chat.host.onboarding) return;
  chat.host.applySettings({ ...chat.host.settings, [key]: !chat.host.settings[key] });
}

/** The side panel's divider moved: the ratio is kept within 0.4 to 0.7 and stored. */
export function setSplitRatio(chat: ChatState, ratio: number): void {
  const splitRatio = Math.min(SPLIT_RATIO_MAX, Math.max(SPLIT_RATIO_MIN, ratio));
  if (Number.isFinite(splitRatio) && splitRatio !== chat.host.settings.splitRatio) chat.host.applySettings({ ...chat.host.settings, splitRatio });
}
