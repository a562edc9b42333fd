// The chat's state and the small operations on it (no gateway requests, no
// DOM): the history of the current session, the run in flight with its
// streamed text and tool calls, the queue of messages typed while a run is
// busy, the composer, the session's pickers and settings, and the reading aids
// (pins, locally hidden messages, search, side panel). The chat's modules take
// this state and change it; controller.ts is the face the view and the page use.
import type { GatewayRequester } from '../../gateway/client';
import { randomUuid } from '../../gateway/uuid';
import { ownText, type OwnText, type ShownText } from '../../i18n/i18n';
import type { UiSettings } from '../../settings/ui-settings';
import { ViewController, type Load, type RunOptions, type ViewHost } from '../view-controller';
import { assistantText, isSilentReply, messageKey, messageText, ownNoteMessage, type ChatMessage } from './chat-message';
import { readMarks } from './local-marks';
import { LatestRequest } from '../latest-request';
import { FIRST_SCREEN_MESSAGES, OlderMessages } from './older-messages';
import { holdsMessage } from './thread-merge';
import { ToolStream } from './tool-stream';
import { isUnsentEntry, storeUnsent, takeStoredUnsent } from './unsent-store';

/** What the chat needs of the page. */
export interface ChatHost extends ViewHost {
  readonly sessionKey: string;
  readonly settings: UiSettings;
  readonly basePath: string;
  readonly onboarding: boolean;
  setSessionKey(key: string): void;
  applySettings(next: UiSettings): void;
}

export interface ImageAttachment {
  id: string;
  mimeType: string;
  /** A data URL: the preview, and after its comma the content sent. */
  dataUrl: string;
}

export interface QueuedMessage {
  id: string;
  text: string;
  attachments: ImageAttachment[];
  /** The run (or the held send) it waited behind when it was queued. */
  waitsForRunId: string | null;
  /** The key of its earlier send, for a message sent again, and that send's session. */
  idempotencyKey?: string;
  sessionKey?: string;
}

export type Row = Record<string, unknown>;

/** A message as the thread shows it: its key for pins and hidden marks, and its place in `messages`. */
export interface VisibleMessage {
  message: ChatMessage;
  key: string;
  index: number;
}

export type SessionPatch = { model: string | null } | { thinkingLevel: string | null } | { verboseLevel: string | null } | { fastMode: boolean | null };

/** The loads of the history replace each other (a session switch supersedes them too). */
export const HISTORY_LOAD = 'history';

/** Enough sends kept to find the question of a run that still streams when the user comes back. */
const SENT_COPIES_KEPT = 50;

/** Put before a failed send's error where it shows as the assistant's message. */
export const SEND_ERROR_PREFIX = '错误: ';

/** The page's copy of a user message sent with `key` in session `sessionKey`. */
export function userCopy(text: string, attachments: readonly ImageAttachment[], key: string, sessionKey: string): ChatMessage {
  const content: unknown[] = [{ type: 'text', text }];
  // The images' bytes: their data URLs without the "data:...;base64," head.
  for (const image of attachments) content.push({ type: 'image', mimeType: image.mimeType, data: image.dataUrl.slice(image.dataUrl.indexOf(',') + 1) });
  return { role: 'user', content, timestamp: Date.now(), idempotencyKey: key, pageCopy: true, sessionKey };
}

/** Send `copy` (the page's copy of a user message) failed: the copy marked unsent, and its error note. */
export function unsentEntries(copy: ChatMessage, errorText: ShownText): [ChatMessage, ChatMessage] {
  const note = typeof errorText === 'string' ? assistantText(`${SEND_ERROR_PREFIX}${errorText}`) : ownNoteMessage(errorText, SEND_ERROR_PREFIX);
  return [
    { ...copy, unsent: true },
    { ...note, local: 'error', failedSend: copy.idempotencyKey, sessionKey: copy.sessionKey },
  ];
}

/**
 * What the gateway may still be doing in one session, as the page knows it:
 * kept while the user is in another session, and back when they return, so
 * that a session left mid-run still runs one run at a time.
 */
export interface SessionWork {
  /** The run in flight (the id of the send that started it); null when idle. */
  runId: string | null;
  /** The run's user message as the thread holds it (the page's copy, then the gateway's). */
  runMessage: ChatMessage | null;
  /** The send waiting for its acknowledgement (its key); null when none. */
  sendInFlight: string | null;
  /**
   * A send whose acknowledgement timed out while its request is still
   * unanswered on an open connection: the gateway may yet run it, so nothing
   * queued goes out (one run at a time) until its answer, the connection's
   * close, or the user's resend or Stop of it (a dismissal or an edit leaves
   * it held: the gateway may run it all the same).
   */
  sendUnconfirmed: string | null;
  /**
   * The request that holds it: a resend of it (the same key) may time out and
   * hold the queue again, and the first request's failure, or the answer to
   * the check asked at its time-out, says nothing of the resend.
   */
  sendUnconfirmedRequest: Promise<unknown> | null;
  /**
   * A run stopped here because the gateway did not answer its abort in time:
   * it may still run there, so nothing queued goes out (one run at a time)
   * until the gateway shows it ended or answers a stop of it.
   */
  stoppedUnconfirmed: string | null;
  /**
   * A run whose stop the gateway answered before it had the run (its send
   * still waits for the acknowledgement): stopped again at the acknowledgement.
   */
  stopWhenAcknowledged: string | null;
  /**
   * A held send the user stopped while the gateway had not taken it (it
   * answered that it ran nothing of that name): should it take it after
   * all, it is stopped then.
   */
  stopWhenTaken: string | null;
  /**
   * What the page asks of the gateway when the user comes back: 'confirm'
   * (the run waited for the gateway's word, or a hello came meanwhile: the
   * gateway confirms it as after a reconnect), 'restarted' (a new gateway
   * process ran none of it), or nothing.
   */
  onReturn: 'confirm' | 'restarted' | null;
}

const idleWork = (): SessionWork => ({
  runId: null, runMessage: null, sendInFlight: null, sendUnconfirmed: null, sendUnconfirmedRequest: null,
  stoppedUnconfirmed: null, stopWhenAcknowledged: null, stopWhenTaken: null, onReturn: null,
});

const isIdle = (work: SessionWork) => Object.values(work).every((value) => value === null);

/** The session's run is over, or was never taken: it holds nothing there any more. */
export function leaveRun(work: SessionWork): void {
  work.runId = null;
  work.runMessage = null;
}

export class ChatState extends ViewController {
  protected override readonly subject = 'existing chat history';

  // ---- the conversation
  messages: ChatMessage[] = [];
  thinkingLevel: string | null = null;
  /** What the gateway may still be doing, by session (see SessionWork). */
  readonly works = new Map<string, SessionWork>();
  /** The gateway's copy of the run's answer so far, which a history showed while the run went on. */
  runPartial: ChatMessage[] = [];
  /** The streamed text of the run; null before its first delta. */
  stream: string | null = null;
  streamStartedAt: number | null = null;
  /**
   * Sends the gateway shows it took before their acknowledgement came (a
   * history holds the message, or its run's events arrive): a lost
   * acknowledgement does not make them unsent.
   */
  readonly takenSends = new Set<string>();
  /**
   * The page's copies of its latest sends by run id, across session
   * switches: a gateway that does not repeat the send's key still shows
   * which of its messages a run's question is.
   */
  readonly sentCopies = new Map<string, ChatMessage>();
  /** Asks the gateway again to stop the current run (run-events.ts). */
  stopAgain: () => void = () => {};
  /** Coming back to a session whose run the gateway is to confirm (run-events.ts). */
  confirmOnReturn: (restarted: boolean) => void = () => {};
  /**
   * Unsent messages the user took back into the composer, by their send's
   * key: the message, and its text and images as put there. Should the
   * gateway show it took that send after all, they leave the composer again.
   */
  readonly sendsInComposer = new Map<string, { copy: ChatMessage; text: string; attachmentIds: string[] }>();
  /** The error each failed send showed, by its key, until the gateway shows it took that send after all. */
  readonly sendErrors = new Map<string, string>();
  /** Unsent messages (with their error notes) of the sessions not shown, until the user comes back. */
  unsentElsewhere: ChatMessage[] = [];
  /** What goes next when a run ends (the queue's next message). */
  afterRunEnds: () => void = () => {};
  /** Loads the history again (history.ts, which sits above the run's events). */
  reloadHistory: () => Promise<void> = async () => {};
  /**
   * The history a run's final asked for to place it (its question is not in
   * the thread): what is queued waits for it, so that it cannot take the
   * next question's copy for the gateway's copy of this run's question.
   */
  finalHistory: Promise<void> | null = null;
  /** A message sent again was acknowledged: its run may be over at the gateway already (run-events.ts). */
  afterResendAcknowledged: () => void = () => {};
  queue: QueuedMessage[] = [];
  /** The last send, abort or run error, or why a run ended unseen; null when none. */
  lastError: ShownText | null = null;
  readonly toolStream: ToolStream;

  // ---- the composer
  /** The composer's text; the command palette fills it too. */
  message = '';
  attachments: ImageAttachment[] = [];

  // ---- pickers and session settings
  sessions: Row[] = [];
  agents: Row[] = [];
  defaultAgentId: string | null = null;
  models: Row[] = [];
  avatarUrl: string | null = null;
  compactNotice: OwnText | null = null;

  // ---- reading aids
  searchQuery = '';
  pinned = new Set<string>();
  hidden = new Set<string>();
  /** A message waiting for the hide confirmation. */
  pendingHide: string | null = null;
  /** The side panel's content (a tool call's output), or null when closed. */
  sidePanel: { title: ShownText; text: string } | null = null;
  /** The thread follows the newest message; cleared when the user scrolls up. */
  followNewest = true;
  /** The oldest message (its place in `messages`) the thread renders; the older ones follow in idle time. */
  renderFrom = 0;
  /** A message the thread brings into view after its next render. */
  revealKey: string | null = null;
  /**
   * Where a reader who had scrolled away from the newest message was when the
   * thread went off the page (the log-in gate of a reconnect): the message at
   * the thread's top and its distance from it. A thread that returns puts it back.
   */
  readingPlace: { sessionKey: string; key: string; offset: number } | null = null;
  readonly olderMessages = new OlderMessages(this);

  // ---- kept for the chat's modules
  /** The latest avatar and session list requests; an answer to an older one is dropped. */
  readonly requests = { avatar: 0, sessions: 0 };
  /** The model and agent pickers' latest loads. */
  readonly latest = {
    models: new LatestRequest(),
    agents: new LatestRequest(),
    /** The session actions' latest requests, by kind (session-actions.ts). */
    actions: { patch: new LatestRequest(), reset: new LatestRequest(), compact: new LatestRequest(), steer: new LatestRequest() },
  };
  /** The session the chat was last reset for (null before the first switch). */
  shownSessionKey: string | null = null;
  /** The session whose pins and hidden marks are read. */
  marksSessionKey: string | null = null;
  scrollRequested = false;
  scrolledSinceArm = false;
  compactTimer: ReturnType<typeof setTimeout> | null = null;
  /** Armed while a run kept across a reconnect waits for the gateway's word of it (run-events.ts). */
  runWordTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(override readonly host: ChatHost, readonly fetchImpl: typeof fetch = (...args) => fetch(...args)) {
    super(host);
    // The page may still be constructing itself: nothing of its state is read here.
    this.toolStream = new ToolStream(() => host.requestUpdate());
    this.unsentElsewhere = takeStoredUnsent();
  }

  get sessionKey(): string {
    return this.host.sessionKey;
  }

  /** What the gateway may still be doing in session `key`. */
  workOf(key: string): SessionWork {
    let work = this.works.get(key);
    if (work === undefined) {
      work = idleWork();
      this.works.set(key, work);
    }
    return work;
  }

  /** What the gateway may still be doing in the session shown. */
  get work(): SessionWork {
    return this.workOf(this.sessionKey);
  }

  get runId(): string | null { return this.work.runId; }
  set runId(runId: string | null) { this.work.runId = runId; }
  get runMessage(): ChatMessage | null { return this.work.runMessage; }
  set runMessage(message: ChatMessage | null) { this.work.runMessage = message; }
  get sendInFlight(): string | null { return this.work.sendInFlight; }
  set sendInFlight(key: string | null) { this.work.sendInFlight = key; }
  get sendUnconfirmed(): string | null { return this.work.sendUnconfirmed; }
  set sendUnconfirmed(key: string | null) { this.work.sendUnconfirmed = key; }
  get sendUnconfirmedRequest(): Promise<unknown> | null { return this.work.sendUnconfirmedRequest; }
  set sendUnconfirmedRequest(request: Promise<unknown> | null) { this.work.sendUnconfirmedRequest = request; }
  get stoppedUnconfirmed(): string | null { return this.work.stoppedUnconfirmed; }
  set stoppedUnconfirmed(runId: string | null) { this.work.stoppedUnconfirmed = runId; }
  get stopWhenAcknowledged(): string | null { return this.work.stopWhenAcknowledged; }
  set stopWhenAcknowledged(runId: string | null) { this.work.stopWhenAcknowledged = runId; }
  get stopWhenTaken(): string | null { return this.work.stopWhenTaken; }
  set stopWhenTaken(key: string | null) { this.work.stopWhenTaken = key; }

  /** Thinking output shown: the setting, except never in onboarding. */
  get showThinking(): boolean {
    return !this.host.onboarding && this.host.settings.chatShowThinking;
  }

  /** Tool calls shown: the setting, and always in onboarding. */
  get showToolCalls(): boolean {
    return this.host.onboarding || this.host.settings.chatShowToolCalls;
  }

  get onboarding(): boolean {
    return this.host.onboarding;
  }

  get settings(): UiSettings {
    return this.host.settings;
  }

  /** A send waits for its acknowledgement. */
  get sending(): boolean {
    return this.sendInFlight !== null;
  }

  /** What Stop stops: the current run, or the send held until the gateway's word of it. */
  get stoppable(): boolean {
    return this.runId !== null || this.sendUnconfirmed !== null;
  }

  /** Whether something of the page may run at the gateway: a run, a send, a held send or an unconfirmed stop. */
  get running(): boolean {
    return this.runId !== null || this.sending || this.stoppedUnconfirmed !== null || this.sendUnconfirmed !== null;
  }

  /** Whether what is sent now waits in the queue: something runs, or the history that places a final is on its way. */
  get busy(): boolean {
    return this.running || this.finalHistory !== null;
  }

  /** The conversation as shown: no silent replies, nothing hidden here, the search applied. */
  visibleMessages(): VisibleMessage[] {
    const query = this.searchQuery.trim().toLowerCase();
    return this.messages
      .map((message, index) => ({ message, key: messageKey(message, index), index }))
      .filter(({ message, key }) => !isSilentReply(message) && !this.hidden.has(key))
      .filter(({ message }) => query === '' || messageText(message).toLowerCase().includes(query));
  }

  /**
   * What the thread renders of `visible`: from the newest back to
   * `renderFrom`; every match while a search is on.
   */
  renderedMessages(visible: readonly VisibleMessage[]): readonly VisibleMessage[] {
    if (this.searchQuery.trim() !== '' || this.renderFrom === 0) return visible;
    return visible.filter(({ index }) => index >= this.renderFrom);
  }

  /** The thread renders the newest `count` messages now and the older ones in idle time. */
  showNewest(count = FIRST_SCREEN_MESSAGES): void {
    this.olderMessages.stop();
    this.renderFrom = Math.max(0, this.messages.length - count);
    this.olderMessages.schedule();
  }

  /** Brings a message into view (a pinned message's jump), rendering it first when it is not yet. */
  revealMessage(key: string): void {
    const index = this.messages.findIndex((message, place) => messageKey(message, place) === key);
    if (index >= 0 && index < this.renderFrom) this.renderFrom = index;
    this.revealKey = key;
    this.followNewest = false;
    this.host.requestUpdate();
  }

  takeRevealKey(): string | null {
    const key = this.revealKey;
    this.revealKey = null;
    return key;
  }

  currentSession(): Row | null {
    return this.sessions.find((row) => row.key === this.sessionKey) ?? null;
  }

  /** The current client, when a request may go out now. */
  override client(): GatewayRequester | null {
    return super.client();
  }

  /** One load with the view's guards (see ViewController.run). */
  runLoad(load: Load, options?: RunOptions): Promise<boolean> {
    return this.run(load, options);
  }

  /**
   * Whether a load asked the view to bring the newest message into view (once
   * per load, even after the user scrolled away); the thread then follows the
   * newest message again. Between loads it follows while the user stays at
   * the bottom.
   */
  takeScrollRequest(): boolean {
    const requested = this.scrollRequested;
    this.scrollRequested = false;
    if (requested) {
      this.scrolledSinceArm = true;
      this.followNewest = true;
    }
    return requested;
  }

  /** Entering the chat tab: the thread opens at its newest screenful, and the next load scrolls there again. */
  armAutoScroll(): void {
    this.readingPlace = null;
    this.scrolledSinceArm = false;
    this.followNewest = true;
    this.scrollRequested = true;
    this.showNewest();
  }

  // ---- the run

  /** Another gateway: the runs kept across reconnects were the old one's, in every session. Nothing unsaved goes. */
  forgetGateway(): boolean {
    this.finishRun();
    this.works.clear();
    // A new process takes none of the sends taken back into the composer.
    this.sendsInComposer.clear();
    this.host.requestUpdate();
    return false;
  }

  /**
   * A hello. The sessions the user left keep their runs for the return: a
   * new gateway process (`restarted`) ran none of them, the same one
   * confirms them then (their events while the link was down were missed).
   */
  helloWhileAway(restarted: boolean): void {
    for (const [key, work] of this.works) {
      if (key === this.sessionKey || isIdle(work)) continue;
      work.onReturn = restarted ? 'restarted' : work.onReturn ?? 'confirm';
    }
  }

  /** The run is over: no run id, no stream, no wait for word of it. */
  endRun(): void {
    this.stopAwaitingRunWord();
    leaveRun(this.work);
    this.clearRunShown();
  }

  /** What the thread shows of the run: nothing. */
  private clearRunShown(): void {
    this.runPartial = [];
    this.stream = null;
    this.streamStartedAt = null;
  }

  /** A run kept across a reconnect: the gateway spoke of it, or it ended. */
  stopAwaitingRunWord(): void {
    if (this.runWordTimer !== null) clearTimeout(this.runWordTimer);
    this.runWordTimer = null;
    if (this.work.onReturn === 'confirm') this.work.onReturn = null;
  }

  /** The current run waits for the gateway's word of it (`timer` ends it unless that comes). */
  awaitRunWordWith(timer: ReturnType<typeof setTimeout>): void {
    this.runWordTimer = timer;
    // Should the user leave the session meanwhile, the gateway confirms the run when they come back.
    this.work.onReturn = 'confirm';
  }

  /** The run is over and its tool calls go with it. */
  finishRun(): void {
    this.endRun();
    this.toolStream.reset();
  }

  /**
   * Send `runId`, which the page took as failed, was taken by the gateway
   * after all: while no other run is busy it is the current run again, with
   * `copy` (its question in the thread) as its message.
   */
  runAgain(runId: string, copy: ChatMessage): boolean {
    if (this.runId !== null || this.sending) return false;
    this.runId = runId;
    this.runMessage = copy;
    this.stream = null;
    this.streamStartedAt = Date.now();
    return true;
  }

  /** Keeps the page's copy of a send for `sentCopies`; the oldest goes past SENT_COPIES_KEPT. */
  rememberSend(copy: ChatMessage): void {
    if (typeof copy.idempotencyKey !== 'string') return;
    this.sentCopies.delete(copy.idempotencyKey);
    this.sentCopies.set(copy.idempotencyKey, copy);
    if (this.sentCopies.size > SENT_COPIES_KEPT) this.sentCopies.delete(this.sentCopies.keys().next().value!);
  }

  /** Adds `message` at the end, unless the thread holds it already (a late event after a history that has it). */
  append(message: ChatMessage): void {
    if (holdsMessage(this.messages, message)) return;
    this.messages = [...this.messages, message];
  }

  /**
   * The send of `copy` (the page's copy of a user message) failed: the copy
   * stays, marked unsent, with the error after it; in the thread when its
   * session is shown, else kept aside for when the user comes back.
   */
  markUnsent(copy: ChatMessage, errorText: string): void {
    const [unsent, note] = unsentEntries(copy, errorText);
    if (typeof copy.idempotencyKey === 'string') this.sendErrors.set(copy.idempotencyKey, errorText);
    if (copy.sessionKey !== this.sessionKey) {
      this.unsentElsewhere = [...this.unsentElsewhere, unsent, note];
    } else {
      const index = this.messages.findIndex((message) => message.pageCopy && message.idempotencyKey === copy.idempotencyKey);
      this.messages = index < 0
        ? [...this.messages, unsent, note]
        : [...this.messages.slice(0, index), unsent, note, ...this.messages.slice(index + 1)];
    }
    this.saveUnsent();
  }

  /**
   * The gateway took send `key` after all (its late acknowledgement, its
   * run's events): it is no longer unsent, and its error note goes. Answers
   * the thread's copy when it was marked unsent here, else null.
   */
  sendTaken(key: string): ChatMessage | null {
    // The error shown was this send's: it no longer holds, wherever its message went meanwhile.
    const error = this.sendErrors.get(key);
    this.sendErrors.delete(key);
    if (error !== undefined && this.lastError === error) {
      this.lastError = null;
      this.host.requestUpdate();
    }
    const edited = this.sendsInComposer.get(key);
    if (edited) return this.takenFromComposer(key, edited);
    const index = this.messages.findIndex((message) => message.unsent && message.idempotencyKey === key);
    const aside = this.unsentElsewhere.some((message) => message.idempotencyKey === key || message.failedSend === key);
    if (index < 0 && !aside) return null;
    this.unsentElsewhere = this.unsentElsewhere.filter((message) => message.idempotencyKey !== key && message.failedSend !== key);
    let copy: ChatMessage | null = null;
    if (index >= 0) {
      const { unsent: _unsent, ...taken } = this.messages[index];
      copy = taken;
      this.messages = this.messages.map((message, place) => (place === index ? taken : message)).filter((message) => message.failedSend !== key);
    }
    this.saveUnsent();
    this.host.requestUpdate();
    return copy;
  }

  /**
   * Send `key`, whose unsent message the user took back into the composer,
   * was taken by the gateway after all: what was put there goes again
   * (unless the user changed it: then it is their draft), as a send at once
   * would have left the composer, and the message is back in the thread.
   */
  private takenFromComposer(key: string, edited: { copy: ChatMessage; text: string; attachmentIds: string[] }): ChatMessage | null {
    this.sendsInComposer.delete(key);
    this.takeUnchangedEdit(edited);
    this.host.requestUpdate();
    if (edited.copy.sessionKey !== this.sessionKey) return null;
    this.messages = [...this.messages, edited.copy];
    return edited.copy;
  }

  /**
   * The page goes: each held send the user took back into the composer and
   * left there as it was (or queued unchanged) leaves it, and is kept as the
   * unsent message it was, under its key. The next page knows of no such
   * draft: sent from the composer there it would get a new key, and should
   * the gateway take the first send after all, the model would answer twice.
   * (A send the gateway refused, or that the check at its time-out showed it
   * did not take, stays the user's draft.) Answers those messages with their
   * notes, for the unsent store.
   */
  heldEditsAsUnsent(): ChatMessage[] {
    const kept: ChatMessage[] = [];
    for (const [key, edited] of this.sendsInComposer) {
      const { sessionKey } = edited.copy;
      if (typeof sessionKey !== 'string' || this.workOf(sessionKey).sendUnconfirmed !== key || !this.takeUnchangedEdit(edited)) continue;
      this.sendsInComposer.delete(key);
      kept.push(...unsentEntries(edited.copy, this.sendErrors.get(key) ?? ownText('chat.run.sendCutByReload')));
    }
    return kept;
  }

  /**
   * Takes an unsent message put back into the composer out of it again: from
   * the queue when it was sent from there unchanged, else from the composer,
   * the text where it still stands as it was put there (blanks around it
   * aside) and its images. Answers whether it was there unchanged; a draft
   * the user changed is theirs and stays.
   */
  private takeUnchangedEdit(edited: { text: string; attachmentIds: string[] }): boolean {
    const text = edited.text.trim();
    const queued = this.queue.find((item) => item.idempotencyKey === undefined && item.text === text);
    if (queued !== undefined) {
      this.queue = this.queue.filter((item) => item !== queued);
      return true;
    }
    const images = this.attachments.filter((image) => edited.attachmentIds.includes(image.id));
    if (images.length !== edited.attachmentIds.length) return false;
    if (text !== '') {
      const before = this.message;
      if (before.trim() === text) this.message = '';
      else this.withdrawFromComposer(text);
      if (this.message === before) return false;
    } else if (images.length === 0) return false;
    this.attachments = this.attachments.filter((image) => !images.includes(image));
    this.host.requestUpdate();
    return true;
  }

  /** Every session's unsent messages and notes (and `more` of them), kept for a reload of the page. */
  saveUnsent(more: readonly ChatMessage[] = []): void {
    storeUnsent([...this.unsentElsewhere, ...this.messages.filter(isUnsentEntry), ...more]);
  }

  /** The current session's unsent messages kept aside (a reload, a return to the session) come back to its thread. */
  bringBackUnsent(): void {
    const back = this.unsentElsewhere.filter((message) => message.sessionKey === this.sessionKey);
    if (back.length === 0) return;
    this.unsentElsewhere = this.unsentElsewhere.filter((message) => message.sessionKey !== this.sessionKey);
    this.messages = [...this.messages, ...back];
  }

  /**
   * Another session: nothing of the previous one stays on screen. What the
   * gateway may still be doing there stays with that session (see
   * SessionWork), and what it does here shows again.
   */
  resetState(): void {
    this.shownSessionKey = this.sessionKey;
    this.supersede(HISTORY_LOAD);
    this.finalHistory = null;
    this.requests.avatar += 1;
    this.keepUnsentAside();
    this.thinkingLevel = null;
    this.returnQueueToComposer();
    this.lastError = null;
    this.error = null;
    this.compactNotice = null;
    this.searchQuery = '';
    this.sidePanel = null;
    this.pendingHide = null;
    this.revealKey = null;
    this.avatarUrl = null;
    // The run left goes on at the gateway: only what showed of it goes.
    if (this.runWordTimer !== null) clearTimeout(this.runWordTimer);
    this.runWordTimer = null;
    this.clearRunShown();
    this.toolStream.reset();
    this.host.requestUpdate();
    this.readMarks();
    this.armAutoScroll();
    this.returnToWork();
  }

  /**
   * The session's run, should the gateway still run it, is the current run
   * again, and what was unsure of it is asked anew. The question of a send
   * still on its way shows until the history brings the gateway's copy; that
   * of a run the gateway took is the history's, found as for a followed run.
   */
  private returnToWork(): void {
    for (const [key, work] of this.works) if (key !== this.sessionKey && isIdle(work)) this.works.delete(key);
    const work = this.work;
    if (work.runId !== null) {
      if (work.sendInFlight === work.runId && work.runMessage !== null) this.messages = [...this.messages, work.runMessage];
      else work.runMessage = null;
      this.streamStartedAt = Date.now();
    }
    const onReturn = work.onReturn;
    work.onReturn = null;
    if (onReturn !== null) this.confirmOnReturn(onReturn === 'restarted');
  }

  /** Unsent messages go aside with their session and come back with it. */
  private keepUnsentAside(): void {
    const aside = [...this.unsentElsewhere, ...this.messages.filter(isUnsentEntry)];
    this.messages = aside.filter((message) => message.sessionKey === this.sessionKey);
    this.unsentElsewhere = aside.filter((message) => message.sessionKey !== this.sessionKey);
  }

  /**
   * Messages still queued for the session being left go back to the
   * composer, before the draft, so that none is lost or sent elsewhere unseen.
   */
  private returnQueueToComposer(): void {
    this.returnToComposer(this.queue);
  }

  /**
   * Takes `items` out of the queue and puts their texts and images back into
   * the composer, before the draft. A message sent again goes back to being
   * unsent instead, with its key: from the composer it would go out under a
   * new key, and a gateway that took its first send would answer it twice.
   */
  returnToComposer(items: readonly QueuedMessage[]): void {
    if (items.length === 0) return;
    const typed = items.filter((item) => item.idempotencyKey === undefined);
    this.message = [...typed.map((item) => item.text), this.message].filter((text) => text.trim() !== '').join('\n\n');
    this.attachments = [...typed.flatMap((item) => item.attachments), ...this.attachments];
    for (const item of items) {
      const [unsent, note] = this.unsentOfResend(item);
      if (unsent === undefined) continue;
      if (unsent.sessionKey === this.sessionKey) this.messages = [...this.messages, unsent, note];
      else this.unsentElsewhere = [...this.unsentElsewhere, unsent, note];
    }
    this.queue = this.queue.filter((item) => !items.includes(item));
    this.saveUnsent();
  }

  /** A queued message sent again, as the unsent message it was with its note; nothing for one typed. */
  unsentOfResend(item: QueuedMessage): ChatMessage[] {
    if (item.idempotencyKey === undefined) return [];
    return unsentEntries(userCopy(item.text, item.attachments, item.idempotencyKey, item.sessionKey ?? this.sessionKey), ownText('chat.run.resendNotSent'));
  }

  // ---- the composer

  addAttachment(attachment: Omit<ImageAttachment, 'id'>): void {
    if (!attachment.mimeType.startsWith('image/')) return;
    this.attachments = [...this.attachments, { ...attachment, id: randomUuid() }];
    this.host.requestUpdate();
  }

  removeAttachment(id: string): void {
    this.attachments = this.attachments.filter((attachment) => attachment.id !== id);
    this.host.requestUpdate();
  }

  /** Leaving the chat tab: a pending question goes; the typed draft and its images stay. */
  resetComposer(): void {
    this.pendingHide = null;
    this.host.requestUpdate();
  }

  /**
   * A draft taken from the composer comes back (its send or command failed):
   * into an empty composer as it was, else before what was typed since, which stays.
   */
  giveBackToComposer(text: string): void {
    this.message = [text, this.message].filter((part) => part.trim() !== '').join('\n\n');
    this.host.requestUpdate();
  }

  /**
   * A draft given back to the composer goes again (what it asked for was
   * done after all): the part of the composer that is still `text` as it was
   * given back, between the blank lines that set it apart. What was typed
   * around it stays; a draft the user changed meanwhile is theirs and stays.
   */
  withdrawFromComposer(text: string): void {
    const message = this.message;
    for (let at = message.indexOf(text); at >= 0; at = message.indexOf(text, at + 1)) {
      const end = at + text.length;
      const startsPart = at === 0 || message.startsWith('\n\n', at - 2);
      const endsPart = end === message.length || message.startsWith('\n\n', end);
      if (!startsPart || !endsPart) continue;
      // The part and one of the blank lines beside it.
      this.message = end < message.length ? message.slice(0, at) + message.slice(end + 2) : message.slice(0, Math.max(0, at - 2));
      this.host.requestUpdate();
      return;
    }
  }

  clearComposer(): void {
    this.message = '';
    this.attachments = [];
    this.host.requestUpdate();
  }

  // ---- pins and hidden marks

  readMarks(): void {
    this.marksSessionKey = this.sessionKey;
    this.pinned = readMarks('pinned', this.sessionKey);
    this.hidden = readMarks('deleted', this.sessionKey);
  }

  protected override clearData(): void {
    this.messages = [];
    this.thinkingLevel = null;
    this.showNewest();
  }
}
