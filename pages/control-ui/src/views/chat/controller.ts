// The one surface of the chat the view and the page use (no DOM).
// brimvale-app hands it the gateway's "chat" and "agent" events. The chat's
// modules are layered, each importing only those below it:
//   chat-state.ts       the state and its small operations
//   history.ts          loads (the history, the pickers' lists, the avatar)
//   send-queue.ts       sending and the queue
//   run-events.ts       a run's events
//   session-actions.ts  the session's settings and actions
//   submit.ts           the composer's send: stop words, local commands, messages
//   unsent.ts           a failed send: sent again, back to the composer, dismissed
//   reading-aids.ts     pins, hidden messages, search, side panel
//                       (marked-copies.ts: marks of the page's own copies)
//   controller.ts       this face, which forwards to them
// (older-messages.ts, which renders the older part of a long history in idle
// time, sits under the state; so do run-copies.ts, where a run's answer so far
// shows in the thread, and timeout.ts, the bound on a wait for the gateway.)
import type { ShownText } from '../../i18n/i18n';
import { ChatState, type ChatHost, type SessionPatch } from './chat-state';
import { loadAgentIdentity, loadAgents, loadChat, loadHistory } from './history';
import { storeComposer } from './composer-store';
import { loadMarkdown } from './markdown-chunk';
import { hiddenInThread } from './marked-copies';
import { cancelHide, closeSidePanel, confirmHide, openSidePanel, requestHide, setSearch, showAllHidden, togglePin } from './reading-aids';
import { awaitRunWord, confirmRun, handleAgentEvent, handleChatEvent, resumeRun, stopRun } from './run-events';
import { restoreRuns, storeRuns } from './run-store';
import { dropQueuedOfCurrentRun, removeQueued, sendNextQueued } from './send-queue';
import { compactSession, exportConversation, patchSession, resetSession, setSplitRatio, steer, switchSession, toggleSetting, type ActionOutcome } from './session-actions';
import { slashCommandList, type LocalCommand, type SlashCommand } from './slash-commands';
import { runLocalCommand, send } from './submit';
import { dismissUnsent, editUnsent, resendUnsent } from './unsent';

export type { ChatHost, ImageAttachment, QueuedMessage, Row, SessionPatch, VisibleMessage } from './chat-state';

export class ChatController extends ChatState {
  constructor(host: ChatHost, fetchImpl?: typeof fetch) {
    super(host, fetchImpl);
    this.afterRunEnds = () => sendNextQueued(this);
    this.afterResendAcknowledged = () => awaitRunWord(this);
    this.stopAgain = () => void stopRun(this);
    this.confirmOnReturn = (restarted) => confirmRun(this, restarted);
    this.reloadHistory = () => loadHistory(this);
    loadMarkdown(() => host.requestUpdate());
    // A reload of the page keeps the composer's draft and queue, and waits for the runs it left.
    restoreRuns(this);
    window.addEventListener('pagehide', () => storeComposer(this, storeRuns(this)));
  }

  // ---- loads (history.ts)

  /** The tab's refresh: history, session list, avatar and models; scrolls to the newest once. */
  load(): Promise<void> {
    return loadChat(this);
  }

  loadHistory(): Promise<void> {
    return loadHistory(this);
  }

  loadAgents(): Promise<void> {
    return loadAgents(this);
  }

  loadAgentIdentity(): Promise<void> {
    return loadAgentIdentity(this);
  }

  // ---- sending and the queue (submit.ts, send-queue.ts)

  send(): Promise<void> {
    return send(this);
  }

  abort(): Promise<void> {
    return stopRun(this);
  }

  sendNextQueued(): void {
    sendNextQueued(this);
  }

  removeQueued(id: string): void {
    removeQueued(this, id);
  }

  dropQueuedOfCurrentRun(): void {
    dropQueuedOfCurrentRun(this);
  }

  // ---- unsent messages (unsent.ts)

  resendUnsent(key: string): Promise<void> {
    return resendUnsent(this, key);
  }

  editUnsent(key: string): void {
    editUnsent(this, key);
  }

  dismissUnsent(key: string): void {
    dismissUnsent(this, key);
  }

  // ---- a run's events (run-events.ts)

  /** A hello: a run kept across the reconnect goes on only while the gateway speaks of it; `restarted` ends it. */
  resumeRun(restarted = false): void {
    resumeRun(this, restarted);
  }

  handleChatEvent(payload: unknown): void {
    handleChatEvent(this, payload);
  }

  handleAgentEvent(payload: unknown): void {
    handleAgentEvent(this, payload);
  }

  // ---- the session's settings and actions (session-actions.ts)

  switchSession(key: string): void {
    switchSession(this, key);
  }

  /** The agent picker: that agent's main session. */
  switchAgent(agentId: string): void {
    this.switchSession(`agent:${agentId}:main`);
  }

  patchSession(patch: SessionPatch): Promise<ActionOutcome> {
    return patchSession(this, patch);
  }

  resetSession(): Promise<ActionOutcome> {
    return resetSession(this);
  }

  compactSession(): Promise<ActionOutcome> {
    return compactSession(this);
  }

  steer(message: string): Promise<ActionOutcome> {
    return steer(this, message);
  }

  async runLocalCommand(command: LocalCommand): Promise<void> {
    await runLocalCommand(this, command);
  }

  exportConversation(kind: 'md' | 'json'): void {
    exportConversation(this, kind);
  }

  toggleSetting(key: 'chatShowThinking' | 'chatShowToolCalls' | 'chatFocusMode'): void {
    toggleSetting(this, key);
  }

  setSplitRatio(ratio: number): void {
    setSplitRatio(this, ratio);
  }

  slashCommands(): SlashCommand[] {
    // The palette puts the slash in front.
    return slashCommandList().map(({ name, description }) => ({ name: name.slice(1), description }));
  }

  // ---- pins, hidden messages, search, side panel (reading-aids.ts)

  togglePin(key: string): void {
    togglePin(this, key);
  }

  /** Hides a message here, after a confirmation unless the user chose to skip it. */
  requestHide(key: string): void {
    requestHide(this, key);
  }

  confirmHide(dontAskAgain: boolean): void {
    confirmHide(this, dontAskAgain);
  }

  cancelHide(): void {
    cancelHide(this);
  }

  /** The thread's messages hidden here (marks of messages it does not hold are not counted). */
  hiddenInThread(): number {
    return hiddenInThread(this);
  }

  showAllHidden(): void {
    showAllHidden(this);
  }

  setSearch(query: string): void {
    setSearch(this, query);
  }

  openSidePanel(title: ShownText, text: string): void {
    openSidePanel(this, title, text);
  }

  closeSidePanel(): void {
    closeSidePanel(this);
  }
}
