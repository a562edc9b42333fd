// The conversation as a file: Markdown for people, JSON for programs.
import { messageText, type ChatMessage } from './chat-message';

// A time the date range cannot hold (beyond ±8.64e15 ms) is written as it came.
function timeText(timestamp: number): string {
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? String(timestamp) : date.toISOString();
}

function heading(message: ChatMessage): string {
  const when = typeof message.timestamp === 'number' ? ` (${timeText(message.timestamp)})` : '';
  return `## ${message.role}${when}`;
}

export function exportMarkdown(sessionKey: string, messages: readonly ChatMessage[]): string {
  const blocks = messages.map((message) => `${heading(message)}\n\n${messageText(message)}`);
  return `# Chat ${sessionKey}\n\n${blocks.join('\n\n')}\n`;
}

export function exportJson(sessionKey: string, messages: readonly ChatMessage[]): string {
  return `${JSON.stringify({ sessionKey, exportedAt: new Date().toISOString(), messages }, null, 2)}\n`;
}

export function exportFileName(sessionKey: string, extension: 'md' | 'json'): string {
  return `chat-${sessionKey.replace(/[^a-zA-Z0-9._-]+/g, '_')}.${extension}`;
}
