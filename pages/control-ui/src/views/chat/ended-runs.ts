// The runs whose end each chat has applied: a final delivered again (a
// resend after a reconnect) is not another answer, and a queued resend of a
// run that ended is not sent.
import type { ChatState } from './chat-state';

// Enough ended runs to know a repeated end when it comes.
const ENDED_RUNS_KEPT = 100;

const endedRuns = new WeakMap<ChatState, string[]>();

/** Notes that run `runId` ended (also where the page learnt it from a history): its end is not applied again. */
export function markEnded(chat: ChatState, runId: string): void {
  const ended = endedRuns.get(chat) ?? [];
  ended.push(runId);
  if (ended.length > ENDED_RUNS_KEPT) ended.shift();
  endedRuns.set(chat, ended);
}

export const hasEnded = (chat: ChatState, runId: string) => endedRuns.get(chat)?.includes(runId) === true;
