// A run's tool calls stay in the thread when it ends: the tool stream goes
// with the run, so its calls and outputs are written down as the page's own
// copies in the history's shape (the assistant's calls, then each output),
// which the next history load replaces with the gateway's.
import type { ChatMessage } from './chat-message';
import type { ToolStreamEntry } from './tool-stream';

/** The messages that keep the tool calls of run `runId` from `entries`. */
export function toolCallMessages(entries: readonly ToolStreamEntry[], runId: string, now = Date.now()): ChatMessage[] {
  const calls = entries.filter((entry) => entry.runId === runId || entry.runId === null);
  if (calls.length === 0) return [];
  const content = calls.map((entry) => ({ type: 'toolCall', id: entry.id, name: entry.name, arguments: entry.args }));
  const outputs: ChatMessage[] = calls.filter((entry) => entry.output !== null).map((entry) => ({
    role: 'toolResult', toolCallId: entry.id, toolName: entry.name, content: [{ type: 'text', text: entry.output }], timestamp: now, id: `${entry.id}:output`, pageCopy: true,
  }));
  return [{ role: 'assistant', content, timestamp: now, id: `${runId}:tool-calls`, pageCopy: true }, ...outputs];
}
