// The messages of a conversation as the gateway sends them: a role, content
// as plain text or as parts (text, thinking, tool calls, images), a time.
// Readers here take whatever arrives and never throw on an odd shape.
import { isOwnText, shownText, type OwnText } from '../../i18n/i18n';
import { isPlainObject } from '../../settings/browser-storage';
import { helpText } from './slash-commands';

export type ChatRole = 'user' | 'assistant' | 'tool' | 'system' | string;

export interface ChatMessage {
  role: ChatRole;
  content: unknown;
  timestamp?: number;
  id?: string;
  /** The key of the send that made this user message. */
  idempotencyKey?: string;
  /** The run whose answer this is, on an answer written down from what was streamed. */
  runId?: string;
  /** Shown in the page only: queued, failed or local notes. */
  local?: 'error' | 'note';
  /**
   * The page's own copy of a message the gateway keeps too (a send, a
   * stopped answer): the history's copy replaces it when a load brings it.
   */
  pageCopy?: boolean;
  /** A send the gateway never took: it stays until sent again or dismissed. */
  unsent?: boolean;
  /** On the error note of an unsent message: that send's idempotency key. */
  failedSend?: string;
  /** On the page's copies that may outlive a session switch: their session. */
  sessionKey?: string;
  /** A note of the page's own (the /help list), written out when shown so that it follows the language. */
  note?: 'help';
  /**
   * A note of the page's own by its key (a lost run, a send that did not go),
   * after `notePrefix` when it has one: written out when shown, so that it follows the language.
   */
  ownNote?: OwnText;
  notePrefix?: string;
  [member: string]: unknown;
}

export interface ToolCallPart {
  name: string;
  args: unknown;
}


export function asChatMessage(value: unknown): ChatMessage | null {
  if (!isPlainObject(value) || typeof value.role !== 'string') return null;
  return value as ChatMessage;
}

function parts(message: ChatMessage): Record<string, unknown>[] {
  return Array.isArray(message.content) ? message.content.filter(isPlainObject) : [];
}

/** The message's visible text: the text itself, or its text parts joined. */
export function messageText(message: ChatMessage): string {
  if (message.note === 'help') return helpText();
  if (isOwnText(message.ownNote)) return `${typeof message.notePrefix === 'string' ? message.notePrefix : ''}${shownText(message.ownNote)}`;
  if (typeof message.content === 'string') return message.content;
  if (typeof message.text === 'string') return message.text;
  return parts(message)
    .filter((part) => part.type === 'text' && typeof part.text === 'string')
    .map((part) => part.text as string)
    .join('\n');
}

export function messageThinking(message: ChatMessage): string {
  return parts(message)
    .filter((part) => part.type === 'thinking' && typeof part.thinking === 'string')
    .map((part) => part.thinking as string)
    .join('\n');
}

export function messageToolCalls(message: ChatMessage): ToolCallPart[] {
  return parts(message)
    .filter((part) => (part.type === 'toolCall' || part.type === 'tool_use') && typeof part.name === 'string')
    .map((part) => ({ name: part.name as string, args: part.arguments ?? part.input ?? null }));
}

/** Image parts as data URLs the page can show. */
export function messageImages(message: ChatMessage): string[] {
  return parts(message).flatMap((part) => {
    if (part.type !== 'image') return [];
    const mimeType = typeof part.mimeType === 'string' ? part.mimeType : 'image/png';
    const data = typeof part.data === 'string' ? part.data : typeof part.content === 'string' ? part.content : null;
    // Only images; a data URL of another type could carry a page.
    return data && mimeType.startsWith('image/') ? [`data:${mimeType};base64,${data}`] : [];
  });
}

export function isToolResult(message: ChatMessage): boolean {
  return message.role === 'tool' || message.role === 'toolResult';
}

/** The assistant's answer for "nothing to say", never shown, whatever the language. */
export const SILENT_REPLY = 'NO_REPLY';

/** The assistant's "nothing to say" answer, which the chat never shows. */
export function isSilentReply(message: ChatMessage): boolean {
  return message.role === 'assistant' && messageText(message).trim() === SILENT_REPLY && messageToolCalls(message).length === 0;
}

/**
 * A stable key for pins and hidden marks, one that the copy shown at the send
 * and the gateway's copy in a reloaded history share: the gateway's id, else
 * the send's idempotency key, else the run of an answer the page wrote down
 * itself (a stopped one: the page's clock is not the gateway's), else role
 * and time.
 */
export function messageKey(message: ChatMessage, index: number): string {
  if (typeof message.id === 'string' && message.id !== '') return message.id;
  if (typeof message.idempotencyKey === 'string' && message.idempotencyKey !== '') return message.idempotencyKey;
  if (typeof message.runId === 'string' && message.runId !== '') return `${message.role}:run:${message.runId}`;
  return `${message.role}:${typeof message.timestamp === 'number' ? message.timestamp : `#${index}`}`;
}

export function assistantText(text: string, now = Date.now()): ChatMessage {
  return { role: 'assistant', content: [{ type: 'text', text }], timestamp: now };
}

/** A note of the page's own in the thread, by its key (see `ownNote`). */
export function ownNoteMessage(text: OwnText, prefix?: string): ChatMessage {
  return { ...assistantText(''), ownNote: text, ...(prefix === undefined ? {} : { notePrefix: prefix }) };
}

/** The answer of run `runId` as far as it was streamed. */
export function streamedAnswer(text: string, runId: string): ChatMessage {
  return { ...assistantText(text), runId, pageCopy: true };
}
