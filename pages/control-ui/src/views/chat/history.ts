// The chat's loads: the history of the current session, and what its
// pickers offer (sessions, agents, models) with the session's avatar. Each
// answer is dropped when a newer request or another session took its place.
import type { GatewayRequester } from '../../gateway/client';
import { agentIdentityGet, agentsList, chatHistory, modelsList, sessionsList } from '../../gateway/methods';
import { fetchAvatarUrl } from './avatar';
import { asChatMessage, type ChatMessage } from './chat-message';
import type { ChatController, Row } from './controller';
import { FIRST_SCREEN_MESSAGES } from './older-messages';

export const HISTORY_LIMIT = 200;

const rows = (value: unknown): Row[] => (Array.isArray(value) ? value.filter((row): row is Row => typeof row === 'object' && row !== null) : []);

/** The tab's refresh: history, session list, avatar and models; scrolls to the newest once. */
export async function loadChat(chat: ChatController): Promise<void> {
  const client = chat.client();
  if (!client) return;
  if (chat.marksSessionKey !== chat.sessionKey) chat.readMarks();
  void loadSessions(chat, client);
  void chat.loadAgents();
  void chat.loadAgentIdentity();
  void loadModels(chat, client);
  await chat.loadHistory();
}

/** `chat.history` for the current session; an answer for another request or session is dropped. */
export async function loadHistory(chat: ChatController): Promise<void> {
  const request = ++chat.requests.history;
  const sessionKey = chat.sessionKey;
  await chat.runLoad(async (client) => {
    const answer = await chatHistory(client, { sessionKey, limit: HISTORY_LIMIT });
    if (request !== chat.requests.history || sessionKey !== chat.sessionKey) return;
    // A reload of the session keeps what the thread renders; a new one opens at its newest screenful.
    const rendered = chat.messages.length - chat.renderFrom;
    chat.messages = (Array.isArray(answer?.messages) ? answer.messages : []).map(asChatMessage).filter((m): m is ChatMessage => m !== null);
    chat.showNewest(Math.max(FIRST_SCREEN_MESSAGES, rendered));
    chat.thinkingLevel = typeof answer?.thinkingLevel === 'string' ? answer.thinkingLevel : null;
    if (!chat.scrolledSinceArm) chat.scrollRequested = true;
  }, { evenWhileLoading: true });
}

export async function loadSessions(chat: ChatController, client: GatewayRequester): Promise<void> {
  try {
    chat.sessions = rows((await sessionsList(client, { includeGlobal: true, includeUnknown: false }))?.sessions);
  } catch {
    // The pickers keep their last list; the history shows the view's own error.
  }
  chat.host.requestUpdate();
}

async function loadModels(chat: ChatController, client: GatewayRequester): Promise<void> {
  try {
    chat.models = rows((await modelsList(client))?.models);
  } catch {
    // Without a catalogue the model picker offers the session's own model only.
  }
  chat.host.requestUpdate();
}

/** The agent picker's list. */
export async function loadAgents(chat: ChatController): Promise<void> {
  const client = chat.client();
  if (!client) return;
  try {
    const answer = await agentsList(client);
    chat.agents = rows(answer?.agents);
    chat.defaultAgentId = typeof answer?.defaultId === 'string' ? answer.defaultId : null;
  } catch {
    // The picker shows the session's own agent only.
  }
  chat.host.requestUpdate();
}

/** The session's agent and its avatar; a late answer for another session is dropped. */
export async function loadAgentIdentity(chat: ChatController): Promise<void> {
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
