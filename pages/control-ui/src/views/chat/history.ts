// The chat's loads: the history of the current session, and what its
// pickers offer (sessions, agents, models) with the session's avatar. Each
// answer is dropped when a newer request or another session took its place.
import type { GatewayRequester } from '../../gateway/client';
import { agentIdentityGet, agentsList, chatHistory, modelsList, sessionsList } from '../../gateway/methods';
import { ownText } from '../../i18n/i18n';
import { OwnTextError } from '../view-controller';
import { fetchAvatarUrl } from './avatar';
import { asChatMessage, messageKey, messageText, type ChatMessage } from './chat-message';
import { HISTORY_LOAD, type ChatState, type Row } from './chat-state';
import { restoreComposer } from './composer-store';
import { moveMarks, settleMarks } from './marked-copies';
import { FIRST_SCREEN_MESSAGES } from './older-messages';
import { dropStaleCopiesOfFinals, questionIndex } from './run-copies';
import { settleRunAnswered } from './run-events';
import { answerEnded, mergeHistory, movedKeys } from './thread-merge';
import { withTimeout } from './timeout';

export const HISTORY_LIMIT = 200;
/** How long the thread shows it loads while the gateway does not answer (paused, hung); an answer after it is dropped. */
export const HISTORY_TIMEOUT_MS = 30_000;

const rows = (value: unknown): Row[] => (Array.isArray(value) ? value.filter((row): row is Row => typeof row === 'object' && row !== null) : []);

/** The tab's refresh: what an earlier page left in the composer, history, session list, avatar and models; scrolls to the newest once. */
export async function loadChat(chat: ChatState): Promise<void> {
  restoreComposer(chat);
  const client = chat.client();
  if (!client) return;
  if (chat.marksSessionKey !== chat.sessionKey) chat.readMarks();
  void loadSessions(chat, client);
  void loadAgents(chat);
  void loadAgentIdentity(chat);
  void loadModels(chat, client);
  await loadHistory(chat);
}

/**
 * `chat.history` for the current session; an answer or failure for another
 * request or session is dropped. What the thread gained after the request (a
 * send, its answer, another run's final) stays unless the answer holds it; an
 * unsent message stays always; the page's own copies give way to the
 * gateway's, and their pins and hidden marks move with them.
 */
export async function loadHistory(chat: ChatState): Promise<void> {
  const sessionKey = chat.sessionKey;
  const before = new Set(chat.messages);
  // The run followed when the load was asked: its question was written down by then.
  const followed = chat.runMessage === null ? chat.runId : null;
  await chat.runLoad(async (client) => {
    const answer = await withTimeout(chatHistory(client, { sessionKey, limit: HISTORY_LIMIT }), HISTORY_TIMEOUT_MS, () => new OwnTextError(ownText('chat.action.unanswered')));
    return () => {
      if (sessionKey !== chat.sessionKey) return;
      const answered = (Array.isArray(answer?.messages) ? answer.messages : []).map(asChatMessage).filter((m): m is ChatMessage => m !== null);
      // A reload of the session keeps what the thread renders; a new one opens at its newest screenful.
      const rendered = chat.messages.length - chat.renderFrom;
      chat.bringBackUnsent();
      const merged = mergeHistory(answered, chat.messages, before, chat.runMessage);
      chat.messages = merged.messages;
      dropStaleCopiesOfFinals(chat);
      // A failed send the gateway took after all is no longer kept.
      chat.saveUnsent();
      moveMarks(chat, movedKeys(merged.copies, merged.messages));
      settleMarks(chat, answered.length < HISTORY_LIMIT);
      noteTakenSends(chat, merged.copies);
      endRunAnswered(chat, answered, merged.copies, followed);
      // A hide question about a message the thread no longer holds ends.
      if (chat.pendingHide !== null && !chat.messages.some((message, index) => messageKey(message, index) === chat.pendingHide)) chat.pendingHide = null;
      chat.showNewest(Math.max(FIRST_SCREEN_MESSAGES, rendered));
      chat.thinkingLevel = typeof answer?.thinkingLevel === 'string' ? answer.thinkingLevel : null;
      if (!chat.scrolledSinceArm) chat.scrollRequested = true;
    };
  }, { evenWhileLoading: true, kind: HISTORY_LOAD });
}

/** A send still waiting for its acknowledgement that the history holds was taken by the gateway. */
function noteTakenSends(chat: ChatState, copies: ReadonlyMap<ChatMessage, ChatMessage>): void {
  for (const copy of copies.keys()) {
    if (copy.pageCopy && copy.idempotencyKey === chat.sendInFlight) chat.takenSends.add(copy.idempotencyKey);
  }
}

/**
 * The history shows an answer after the current run's message. A gateway may
 * keep the answer so far while the run streams, so the history alone does not
 * end the run: that copy leaves the thread (the stream shows the run, its
 * final takes the copy's place). A run kept across a reconnect that the
 * gateway has not spoken of yet ends as the history shows it unless an event
 * of it comes within HISTORY_END_SETTLE_MS; then the queue moves on.
 */
function endRunAnswered(chat: ChatState, answered: readonly ChatMessage[], copies: ReadonlyMap<ChatMessage, ChatMessage>, followed: string | null): void {
  // A run followed before the history came: its question may be here now.
  if (chat.runMessage === null && chat.runId !== null) {
    const question = questionIndex(chat, chat.runId);
    if (question >= 0) chat.runMessage = chat.messages[question];
    else if (followed === chat.runId) chat.runMessage = lastQuestionBefore(answered, chat.stream);
  }
  if (chat.runMessage === null) return;
  // Followed to the gateway's copy even before the acknowledgement: a later load finds the run's message by it.
  chat.runMessage = copies.get(chat.runMessage) ?? chat.runMessage;
  if (chat.sending) return;
  const index = answered.indexOf(chat.runMessage);
  if (index < 0 || index >= answered.length - 1) return;
  const partial = answered.slice(index + 1);
  chat.messages = chat.messages.filter((message) => !partial.includes(message));
  chat.runPartial = partial;
  if (chat.stream === null) chat.stream = partial.map(messageText).filter((text) => text.trim() !== '').join('\n\n') || null;
  if (chat.runWordTimer !== null && answerEnded(answered, index)) settleRunAnswered(chat);
}
/**
 * The question of a run followed since before the history was asked, when
 * neither its key nor the page's send names it (another tab asked it, and the
 * gateway does not repeat keys): the history's last question, when what
 * follows it is only the answer so far that `stream` goes on from.
 */
function lastQuestionBefore(answered: readonly ChatMessage[], stream: string | null): ChatMessage | null {
  const last = answered.map((message) => message.role).lastIndexOf('user');
  if (last < 0 || stream === null) return null;
  const after = answered.slice(last + 1);
  return after.every((message) => message.role === 'assistant' && stream.trim().startsWith(messageText(message).trim())) ? answered[last] : null;
}

/** The pickers' session list; an answer to an earlier request (asked before a change the later one follows) is dropped. */
export async function loadSessions(chat: ChatState, client: GatewayRequester): Promise<void> {
  const request = ++chat.requests.sessions;
  try {
    const answer = await sessionsList(client, { includeGlobal: true, includeUnknown: false });
    if (request === chat.requests.sessions) chat.sessions = rows(answer?.sessions);
  } catch {
    // The pickers keep their last list; the history shows the view's own error.
  }
  chat.host.requestUpdate();
}

async function loadModels(chat: ChatState, client: GatewayRequester): Promise<void> {
  const current = chat.latest.models.begin();
  try {
    const answer = await modelsList(client);
    if (current()) chat.models = rows(answer?.models);
  } catch {
    // Without a catalogue the model picker offers the session's own model only.
  }
  chat.host.requestUpdate();
}

/** The agent picker's list; an answer to an earlier request is dropped. */
export async function loadAgents(chat: ChatState): Promise<void> {
  const client = chat.client();
  if (!client) return;
  const current = chat.latest.agents.begin();
  try {
    const answer = await agentsList(client);
    if (!current()) return;
    chat.agents = rows(answer?.agents);
    chat.defaultAgentId = typeof answer?.defaultId === 'string' ? answer.defaultId : null;
  } catch {
    // The picker shows the session's own agent only.
  }
  chat.host.requestUpdate();
}

/** The session's agent and its avatar; a late answer for another session is dropped. */
export async function loadAgentIdentity(chat: ChatState): Promise<void> {
  const client = chat.client();
  if (!client) return;
  const request = ++chat.requests.avatar;
  const sessionKey = chat.sessionKey;
  const current = () => request === chat.requests.avatar && sessionKey === chat.sessionKey;
  try {
    const identity = await agentIdentityGet(client, { sessionKey });
    const agentId = typeof identity?.agentId === 'string' && identity.agentId !== '' ? identity.agentId : null;
    const avatarUrl = agentId ? await fetchAvatarUrl(chat.host.basePath, agentId, chat.fetchImpl) : null;
    if (!current()) return;
    chat.avatarUrl = avatarUrl;
  } catch {
    if (current()) chat.avatarUrl = null;
  }
  chat.host.requestUpdate();
}
