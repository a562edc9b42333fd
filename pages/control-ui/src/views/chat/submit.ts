// What the composer's send does with its message: a stop word aborts the run,
// a local slash command runs here, anything else is sent or queued
// (send-queue.ts).
import { assistantText } from './chat-message';
import type { ChatState } from './chat-state';
import { stopRun } from './run-events';
import { sendOrQueue, showNotConnected } from './send-queue';
import { compactSession, exportConversation, patchSession, resetSession, steer, toggleSetting, type ActionOutcome, type LateSuccess } from './session-actions';
import { missingArgumentUsage, needsGateway, parseLocalCommand, type LocalCommand } from './slash-commands';
import { isStopCommand } from './stop-words';

/** Sends the composer's text and images; stop words abort; a busy run queues it. */
export async function send(chat: ChatState): Promise<void> {
  const text = chat.message;
  const attachments = chat.attachments;
  const trimmed = text.trim();
  if (trimmed === '' && attachments.length === 0) return;
  if (attachments.length === 0 && isStopCommand(trimmed)) {
    chat.clearComposer();
    await stopRun(chat);
    return;
  }
  const command = attachments.length === 0 ? parseLocalCommand(trimmed) : null;
  // The text of a command that lacks its value stays to be completed.
  if (command && showsUsage(chat, command)) return;
  // Nothing to send it with (and, for a message, nothing to queue it behind): it stays in the composer.
  const waitsForGateway = command ? needsGateway(command.name) : !chat.busy && chat.queue.length === 0;
  if (waitsForGateway && !chat.client()) {
    showNotConnected(chat);
    return;
  }
  chat.clearComposer();
  if (command) {
    // A command the gateway did not carry out gives its text back, the way it
    // was typed; should it take effect after its time-out, the text goes again
    // (sent once more it would be carried out twice).
    let tookEffect = false;
    const late = { tookEffect: () => { tookEffect = true; chat.withdrawFromComposer(text); } };
    if (await runLocalCommand(chat, command, late) === 'failed' && !tookEffect) chat.giveBackToComposer(text);
    return;
  }
  await sendOrQueue(chat, trimmed, attachments);
}

// A command without the value it needs shows its usage and does nothing.
function showsUsage(chat: ChatState, command: LocalCommand): boolean {
  const usage = missingArgumentUsage(command);
  if (usage === null) return false;
  chat.lastError = usage;
  chat.host.requestUpdate();
  return true;
}

/**
 * Runs a local command; what a session method made of it, or 'done' for one
 * of the page alone. `late` is for a session method that succeeds after its time-out.
 */
export async function runLocalCommand(chat: ChatState, command: LocalCommand, late: LateSuccess = {}): Promise<ActionOutcome> {
  if (showsUsage(chat, command)) return 'failed';
  const { name, argument } = command;
  const value = argument === '' ? null : argument;
  switch (name) {
    case 'help':
      chat.append({ ...assistantText(''), local: 'note', note: 'help' });
      chat.host.requestUpdate();
      return 'done';
    case 'new':
    case 'reset':
      return resetSession(chat, late);
    case 'compact':
      return compactSession(chat, late);
    case 'stop':
      await stopRun(chat);
      return 'done';
    case 'focus':
      toggleSetting(chat, 'chatFocusMode');
      return 'done';
    case 'model':
      return patchSession(chat, { model: value }, late);
    case 'think':
      return patchSession(chat, { thinkingLevel: value }, late);
    case 'verbose':
      return patchSession(chat, { verboseLevel: value }, late);
    case 'fast':
      return patchSession(chat, { fastMode: value === null ? true : !/^(off|false|0|no)$/i.test(value) }, late);
    case 'steer':
      return steer(chat, argument, late);
    case 'export':
      exportConversation(chat, 'md');
      return 'done';
  }
}
