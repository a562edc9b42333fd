// What the chat does to its session: switching session or agent, the
// session's overrides (model and levels), reset, compact and steer, the
// export, and the display settings it toggles.
import type { GatewayRequester } from '../../gateway/client';
import { sessionsCompact, sessionsPatch, sessionsReset, sessionsSteer } from '../../gateway/methods';
import { ownText } from '../../i18n/i18n';
import { SPLIT_RATIO_MAX, SPLIT_RATIO_MIN } from '../../settings/ui-settings';
import { downloadText } from '../../ui/download';
import { exportFileName, exportJson, exportMarkdown } from './chat-export';
import type { ChatState, SessionPatch } from './chat-state';
import { loadChat, loadHistory, loadSessions } from './history';
import { chatErrorText } from './send-queue';
import { withTimeout } from './timeout';

export const COMPACT_NOTICE_MS = 5_000;
/**
 * How long a session action waits for the gateway's answer. Like a send's,
 * the wait is long enough for a gateway that asks a model (compaction does).
 */
export const SESSION_ACTION_TIMEOUT_MS = 30_000;
/** What an action's wait rejects with when the gateway does not answer in time. */
const ACTION_UNANSWERED = 'session action unanswered';

type ActionKind = keyof ChatState['latest']['actions'];

export function switchSession(chat: ChatState, key: string): void {
  if (key === '' || key === chat.sessionKey) return;
  chat.host.setSessionKey(key);
  chat.resetState();
  void loadChat(chat);
}

export async function patchSession(chat: ChatState, patch: SessionPatch): Promise<void> {
  await sessionAction(chat, 'patch', (client) => sessionsPatch(client, { key: chat.sessionKey, ...patch }));
}

export async function resetSession(chat: ChatState): Promise<void> {
  if (await sessionAction(chat, 'reset', (client) => sessionsReset(client, { key: chat.sessionKey }))) await loadHistory(chat);
}

export async function compactSession(chat: ChatState): Promise<void> {
  if (chat.compactTimer !== null) clearTimeout(chat.compactTimer);
  const ownRunning = ownText('chat.compact.running');
  chat.compactNotice = ownRunning;
  chat.host.requestUpdate();
    const done = await sessionAction(chat, 'compact', (client) => sessionsCompact(client, { key: chat.sessionKey }));
  // A compaction asked again since, or a switch of session, took the notice over.
  if (chat.compactNotice !== ownRunning) return;
  chat.compactNotice = done ? ownText('chat.compact.done') : null;
  chat.host.requestUpdate();
  if (!done) return;
  chat.compactTimer = setTimeout(() => {
    chat.compactTimer = null;
    chat.compactNotice = null;
    chat.host.requestUpdate();
  }, COMPACT_NOTICE_MS);
}

export async function steer(chat: ChatState, message: string): Promise<void> {
  if (message.trim() === '') return;
  await sessionAction(chat, 'steer', (client) => sessionsSteer(client, { key: chat.sessionKey, message: message.trim() }));
}

/**
 * One session method; its failure becomes the last error; the list reloads
 * after. A gateway that does not answer within SESSION_ACTION_TIMEOUT_MS (paused,
 * hung) leaves no control waiting: the action fails with a note. Only the
 * answer to the latest action of its kind, in the session still shown,
 * changes what the page shows; one that comes after the time-out reloads the
 * session list only, which then shows what the gateway did.
 */
async function sessionAction(chat: ChatState, kind: ActionKind, action: (client: GatewayRequester) => Promise<unknown>): Promise<boolean> {
  const client = chat.client();
  if (!client) return false;
  const sessionKey = chat.sessionKey;
  const latest = chat.latest.actions[kind].begin();
  const current = () => latest() && sessionKey === chat.sessionKey;
  const asked = action(client);
  try {
    await withTimeout(asked, SESSION_ACTION_TIMEOUT_MS, ACTION_UNANSWERED);
    if (!current()) return false;
    chat.lastError = null;
    void loadSessions(chat, client);
    return true;
  } catch (error) {
    const unanswered = error instanceof Error && error.message === ACTION_UNANSWERED;
    if (unanswered) void asked.then(() => (sessionKey === chat.sessionKey ? loadSessions(chat, client) : undefined), () => {});
    if (!current()) return false;
    chat.lastError = unanswered ? ownText('chat.action.unanswered') : chatErrorText(error);
    chat.host.requestUpdate();
    return false;
  }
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
