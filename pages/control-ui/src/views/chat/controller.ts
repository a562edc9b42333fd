// The chat's state and actions (no DOM): the history of the current session,
// the run in flight with its streamed text and tool calls, the queue of
// messages typed while a run is busy, the composer, and the session's
// pickers and settings. The view renders it; brimvale-app hands it the
// gateway's "chat" and "agent" events.
import type { SlashCommand } from '../../app/palette';
import type { GatewayRequester } from '../../gateway/client';
import { gatewayErrorText, requestErrorDetailCode } from '../../gateway/errors';
import {
  agentIdentityGet,
  agentsList,
  chatAbort,
  chatHistory,
  chatSend,
  modelsList,
  sessionsCompact,
  sessionsList,
  sessionsPatch,
  sessionsReset,
  sessionsSteer,
} from '../../gateway/methods';
import { randomUuid } from '../../gateway/uuid';
import { SPLIT_RATIO_MAX, SPLIT_RATIO_MIN, type UiSettings } from '../../settings/ui-settings';
import { ViewController, errorText, type ViewHost } from '../view-controller';
import { downloadText } from '../../ui/download';
import { fetchAvatarUrl } from './avatar';
import { exportFileName, exportJson, exportMarkdown } from './chat-export';
import { loadMarkdown } from './markdown-chunk';
import { asChatMessage, assistantText, isSilentReply, messageKey, messageText, type ChatMessage } from './chat-message';
import { readMarks, rememberSkipDeleteConfirm, skipDeleteConfirm, writeMarks } from './local-marks';
import { SLASH_COMMANDS, helpText, parseLocalCommand, type LocalCommand } from './slash-commands';
import { isStopCommand } from './stop-words';
import { ToolStream } from './tool-stream';

export const HISTORY_LIMIT = 200;
export const SEND_TIMEOUT_MS = 30_000;
export const COMPACT_NOTICE_MS = 5_000;
export const SEND_TIMEOUT_TEXT = '请求超时，请检查大模型是否已配置（点击左侧 ⚙️ 设置）';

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
  /** The run that was busy when the message was queued. */
  waitsForRunId: string | null;
}

export type Row = Record<string, unknown>;

export type SessionPatch = { model: string | null } | { thinkingLevel: string | null } | { verboseLevel: string | null } | { fastMode: boolean | null };

type ChatEventPayload = {
  runId?: unknown;
  sessionKey?: unknown;
  state?: unknown;
  message?: unknown;
  errorMessage?: unknown;
};

const rows = (value: unknown): Row[] => (Array.isArray(value) ? value.filter((row): row is Row => typeof row === 'object' && row !== null) : []);

/** The text shown for a failed send or abort. */
export function chatErrorText(error: unknown): string {
  return gatewayErrorText(errorText(error), requestErrorDetailCode(error));
}

function withTimeout<T>(promise: Promise<T>, ms: number, text: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(text)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export class ChatController extends ViewController {
  protected override readonly subject = 'existing chat history';

  // ---- the conversation
  messages: ChatMessage[] = [];
  thinkingLevel: string | null = null;
  /** The run in flight (the id of the send that started it); null when idle. */
  runId: string | null = null;
  /** The streamed text of the run; null before its first delta. */
  stream: string | null = null;
  streamStartedAt: number | null = null;
  /** A send waits for its acknowledgement. */
  sending = false;
  queue: QueuedMessage[] = [];
  /** The last send, abort or run error; null when none. */
  lastError: string | null = null;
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
  compactNotice: string | null = null;

  // ---- reading aids
  searchQuery = '';
  pinned = new Set<string>();
  hidden = new Set<string>();
  /** A message waiting for the hide confirmation. */
  pendingHide: string | null = null;
  /** The side panel's content (a tool call's output), or null when closed. */
  sidePanel: { title: string; text: string } | null = null;
  /** The thread follows the newest message; cleared when the user scrolls up. */
  followNewest = true;

  private historyRequest = 0;
  /** The session whose pins and hidden marks are read. */
  private marksSessionKey: string | null = null;
  private avatarRequest = 0;
  private scrollRequested = false;
  private scrolledSinceArm = false;
  private compactTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(protected override readonly host: ChatHost, private readonly fetchImpl: typeof fetch = (...args) => fetch(...args)) {
    super(host);
    // The page may still be constructing itself: nothing of its state is read here.
    this.toolStream = new ToolStream(() => host.requestUpdate());
    loadMarkdown(() => host.requestUpdate());
  }

  get sessionKey(): string {
    return this.host.sessionKey;
  }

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

  get busy(): boolean {
    return this.runId !== null || this.sending;
  }

  /** The messages the thread shows: no silent replies, nothing hidden here, the search applied. */
  visibleMessages(): { message: ChatMessage; key: string }[] {
    const query = this.searchQuery.trim().toLowerCase();
    return this.messages
      .map((message, index) => ({ message, key: messageKey(message, index) }))
      .filter(({ message, key }) => !isSilentReply(message) && !this.hidden.has(key))
      .filter(({ message }) => query === '' || messageText(message).toLowerCase().includes(query));
  }

  currentSession(): Row | null {
    return this.sessions.find((row) => row.key === this.sessionKey) ?? null;
  }

  // ---- loads

  /** The tab's refresh: history, session list, avatar and models; scrolls to the newest once. */
  async load(): Promise<void> {
    const client = this.client();
    if (!client) return;
    if (this.marksSessionKey !== this.sessionKey) this.readMarks();
    void this.loadSessions(client);
    void this.loadAgents();
    void this.loadAgentIdentity();
    void this.loadModels(client);
    await this.loadHistory();
  }

  /** `chat.history` for the current session; an answer for another request or session is dropped. */
  async loadHistory(): Promise<void> {
    const request = ++this.historyRequest;
    const sessionKey = this.sessionKey;
    await this.run(async (client) => {
      const answer = await chatHistory(client, { sessionKey, limit: HISTORY_LIMIT });
      if (request !== this.historyRequest || sessionKey !== this.sessionKey) return;
      this.messages = (Array.isArray(answer?.messages) ? answer.messages : []).map(asChatMessage).filter((m): m is ChatMessage => m !== null);
      this.thinkingLevel = typeof answer?.thinkingLevel === 'string' ? answer.thinkingLevel : null;
      if (!this.scrolledSinceArm) this.scrollRequested = true;
    }, { evenWhileLoading: true });
  }

  private async loadSessions(client: GatewayRequester): Promise<void> {
    try {
      this.sessions = rows((await sessionsList(client, { includeGlobal: true, includeUnknown: false }))?.sessions);
    } catch {
      // The pickers keep their last list; the history shows the view's own error.
    }
    this.host.requestUpdate();
  }

  private async loadModels(client: GatewayRequester): Promise<void> {
    try {
      this.models = rows((await modelsList(client))?.models);
    } catch {
      // Without a catalogue the model picker offers the session's own model only.
    }
    this.host.requestUpdate();
  }

  /** The agent picker's list. */
  async loadAgents(): Promise<void> {
    const client = this.client();
    if (!client) return;
    try {
      const answer = await agentsList(client);
      this.agents = rows(answer?.agents);
      this.defaultAgentId = typeof answer?.defaultId === 'string' ? answer.defaultId : null;
    } catch {
      // The picker shows the session's own agent only.
    }
    this.host.requestUpdate();
  }

  /** The session's agent and its avatar; a late answer for another session is dropped. */
  async loadAgentIdentity(): Promise<void> {
    const client = this.client();
    if (!client) return;
    const request = ++this.avatarRequest;
    const sessionKey = this.sessionKey;
    const current = () => request === this.avatarRequest && sessionKey === this.sessionKey;
    try {
      const identity = await agentIdentityGet(client, { sessionKey });
      const agentId = typeof identity?.agentId === 'string' && identity.agentId !== '' ? identity.agentId : null;
      const avatarUrl = agentId ? await fetchAvatarUrl(this.host.basePath, agentId, this.fetchImpl) : null;
      if (!current()) return;
      this.avatarUrl = avatarUrl;
    } catch {
      if (current()) this.avatarUrl = null;
    }
    this.host.requestUpdate();
  }

  /**
   * Whether the view scrolls to the newest message after this render: once
   * per load, and whenever the user has not scrolled away from the bottom
   * (a stream grows, an answer arrives, rendered markdown replaces plain text).
   */
  takeScrollRequest(): boolean {
    const requested = this.scrollRequested;
    this.scrollRequested = false;
    if (requested) this.scrolledSinceArm = true;
    return requested || this.followNewest;
  }

  /** Entering the chat tab: the next load scrolls to the newest message again. */
  armAutoScroll(): void {
    this.scrolledSinceArm = false;
    this.followNewest = true;
    this.scrollRequested = true;
  }

  // ---- sending

  /** Sends the composer's text and images; stop words abort; a busy run queues it. */
  async send(): Promise<void> {
    const text = this.message;
    const attachments = this.attachments;
    const trimmed = text.trim();
    if (trimmed === '' && attachments.length === 0) return;
    if (attachments.length === 0 && isStopCommand(trimmed)) {
      this.clearComposer();
      await this.abort();
      return;
    }
    const command = attachments.length === 0 ? parseLocalCommand(trimmed) : null;
    this.clearComposer();
    if (command) {
      await this.runLocalCommand(command);
      return;
    }
    if (this.busy) {
      this.queue = [...this.queue, { id: randomUuid(), text: trimmed, attachments, waitsForRunId: this.runId }];
      this.host.requestUpdate();
      return;
    }
    await this.sendNow(trimmed, attachments);
  }

  private async sendNow(text: string, attachments: ImageAttachment[]): Promise<void> {
    const client = this.client();
    if (!client) {
      this.lastError = 'gateway not connected';
      this.host.requestUpdate();
      return;
    }
    const runId = randomUuid();
    const sessionKey = this.sessionKey;
    const now = Date.now();
    // The images' bytes: their data URLs without the "data:...;base64," head.
    const images = attachments.map((image) => ({ mimeType: image.mimeType, data: image.dataUrl.slice(image.dataUrl.indexOf(',') + 1) }));
    const content: unknown[] = [{ type: 'text', text }];
    for (const image of images) content.push({ type: 'image', ...image });
    this.messages = [...this.messages, { role: 'user', content, timestamp: now }];
    this.runId = runId;
    this.stream = null;
    this.streamStartedAt = now;
    this.sending = true;
    this.lastError = null;
    this.followNewest = true;
    this.host.requestUpdate();
    try {
      await withTimeout(chatSend(client, {
        sessionKey,
        message: text,
        deliver: false,
        idempotencyKey: runId,
        attachments: images.map((image) => ({ type: 'image' as const, mimeType: image.mimeType, content: image.data })),
      }), SEND_TIMEOUT_MS, SEND_TIMEOUT_TEXT);
    } catch (error) {
      // A run that ended or was replaced meanwhile keeps its own outcome.
      if (this.runId === runId) {
        const shown = chatErrorText(error);
        this.endRun();
        this.lastError = shown;
        this.messages = [...this.messages, { ...assistantText(`错误: ${shown}`), local: 'error' }];
      }
    } finally {
      this.sending = false;
      this.host.requestUpdate();
    }
    if (this.runId === null) this.sendNextQueued();
  }

  /** Stops the run: `chat.abort` with the run when one is known. */
  async abort(): Promise<void> {
    const client = this.client();
    if (!client) return;
    const runId = this.runId;
    try {
      await chatAbort(client, runId ? { sessionKey: this.sessionKey, runId } : { sessionKey: this.sessionKey });
    } catch (error) {
      this.lastError = chatErrorText(error);
      this.host.requestUpdate();
    }
  }

  /** Sends the first queued message when no run is busy. */
  sendNextQueued(): void {
    if (this.busy || this.queue.length === 0) return;
    const [next, ...rest] = this.queue;
    this.queue = rest;
    void this.sendNow(next.text, next.attachments);
  }

  removeQueued(id: string): void {
    this.queue = this.queue.filter((item) => item.id !== id);
    this.host.requestUpdate();
  }

  /** A sequence gap: the messages waiting for the current run go. */
  dropQueuedOfCurrentRun(): void {
    if (this.runId === null) return;
    this.queue = this.queue.filter((item) => item.waitsForRunId !== this.runId);
    this.host.requestUpdate();
  }

  /** A hello: no run, stream or tool stream survives a new connection. */
  resetRun(): void {
    this.finishRun();
    this.host.requestUpdate();
  }

  private endRun(): void {
    this.runId = null;
    this.stream = null;
    this.streamStartedAt = null;
  }

  // ---- events

  /** A "chat" event (the gateway's run of some session). */
  handleChatEvent(payload: unknown): void {
    if (typeof payload !== 'object' || payload === null) return;
    const event = payload as ChatEventPayload;
    if (event.sessionKey !== this.sessionKey) return;
    const runId = typeof event.runId === 'string' ? event.runId : null;
    const message = asChatMessage(event.message);
    if (runId !== null && runId !== this.runId) {
      // Another run of this session (another client, a scheduled job): only its answer counts.
      if (event.state === 'final' && message) this.append(message);
      this.host.requestUpdate();
      return;
    }
    if (this.runId === null) return;
    switch (event.state) {
      case 'delta':
        if (message) this.stream = messageText(message);
        break;
      case 'final':
        if (message) this.append(message);
        else if (this.stream) this.append(assistantText(this.stream));
        this.finishRun();
        break;
      case 'aborted':
        if (this.stream) this.append(assistantText(this.stream));
        this.finishRun();
        break;
      case 'error':
        this.finishRun();
        this.lastError = typeof event.errorMessage === 'string' && event.errorMessage !== '' ? event.errorMessage : 'chat error';
        break;
      default:
        return;
    }
    this.host.requestUpdate();
    if (this.runId === null) this.sendNextQueued();
  }

  /** An "agent" event: tool calls of this session go to the tool stream. */
  handleAgentEvent(payload: unknown): void {
    if (typeof payload !== 'object' || payload === null) return;
    const { sessionKey, stream, data, runId } = payload as Record<string, unknown>;
    if (typeof sessionKey === 'string' && sessionKey !== this.sessionKey) return;
    if (stream !== 'tool' || typeof data !== 'object' || data === null) return;
    this.toolStream.take(data as Record<string, unknown>, typeof runId === 'string' ? runId : null);
  }

  private append(message: ChatMessage): void {
    this.messages = [...this.messages, message];
  }

  private finishRun(): void {
    this.endRun();
    this.toolStream.reset();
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

  /** Leaving the chat tab: the composer's transient state goes; a typed draft stays. */
  resetComposer(): void {
    this.attachments = [];
    this.pendingHide = null;
    this.host.requestUpdate();
  }

  private clearComposer(): void {
    this.message = '';
    this.attachments = [];
    this.host.requestUpdate();
  }

  /** Another session: nothing of the previous one stays on screen. */
  resetState(): void {
    this.historyRequest += 1;
    this.avatarRequest += 1;
    this.messages = [];
    this.thinkingLevel = null;
    this.queue = [];
    this.lastError = null;
    this.error = null;
    this.searchQuery = '';
    this.sidePanel = null;
    this.pendingHide = null;
    this.avatarUrl = null;
    this.resetRun();
    this.readMarks();
    this.armAutoScroll();
  }

  slashCommands(): SlashCommand[] {
    // The palette puts the slash in front.
    return SLASH_COMMANDS.map(({ name, description }) => ({ name: name.slice(1), description }));
  }

  // ---- session actions

  switchSession(key: string): void {
    if (key === '' || key === this.sessionKey) return;
    this.host.setSessionKey(key);
    this.resetState();
    void this.load();
  }

  /** The agent picker: that agent's main session. */
  switchAgent(agentId: string): void {
    this.switchSession(`agent:${agentId}:main`);
  }

  async patchSession(patch: SessionPatch): Promise<void> {
    await this.sessionAction((client) => sessionsPatch(client, { key: this.sessionKey, ...patch }));
  }

  async resetSession(): Promise<void> {
    if (await this.sessionAction((client) => sessionsReset(client, { key: this.sessionKey }))) await this.loadHistory();
  }

  async compactSession(): Promise<void> {
    if (this.compactTimer !== null) clearTimeout(this.compactTimer);
    this.compactNotice = 'Compacting…';
    this.host.requestUpdate();
    const done = await this.sessionAction((client) => sessionsCompact(client, { key: this.sessionKey }));
    this.compactNotice = done ? 'Context compacted.' : null;
    this.host.requestUpdate();
    if (!done) return;
    this.compactTimer = setTimeout(() => {
      this.compactTimer = null;
      this.compactNotice = null;
      this.host.requestUpdate();
    }, COMPACT_NOTICE_MS);
  }

  async steer(message: string): Promise<void> {
    if (message.trim() === '') return;
    await this.sessionAction((client) => sessionsSteer(client, { key: this.sessionKey, message: message.trim() }));
  }

  // One session method; its failure becomes the last error; the list reloads after.
  private async sessionAction(action: (client: GatewayRequester) => Promise<unknown>): Promise<boolean> {
    const client = this.client();
    if (!client) return false;
    try {
      await action(client);
      this.lastError = null;
      void this.loadSessions(client);
      return true;
    } catch (error) {
      this.lastError = chatErrorText(error);
      this.host.requestUpdate();
      return false;
    }
  }

  private async runLocalCommand({ name, argument }: LocalCommand): Promise<void> {
    const value = argument === '' ? null : argument;
    switch (name) {
      case 'help':
        this.append({ ...assistantText(helpText()), local: 'note' });
        this.host.requestUpdate();
        return;
      case 'new':
      case 'reset':
        return this.resetSession();
      case 'compact':
        return this.compactSession();
      case 'stop':
        return this.abort();
      case 'focus':
        return this.toggleSetting('chatFocusMode');
      case 'model':
        return this.patchSession({ model: value });
      case 'think':
        return this.patchSession({ thinkingLevel: value });
      case 'verbose':
        return this.patchSession({ verboseLevel: value });
      case 'fast':
        return this.patchSession({ fastMode: value === null ? true : !/^(off|false|0|no)$/i.test(value) });
      case 'steer':
        return this.steer(argument);
      case 'export':
        this.exportConversation('md');
        return;
    }
  }

  /** Hands the shown conversation to the browser's download as Markdown or JSON. */
  exportConversation(kind: 'md' | 'json'): void {
    const messages = this.visibleMessages().map(({ message }) => message);
    const fileName = exportFileName(this.sessionKey, kind);
    if (kind === 'md') downloadText(fileName, exportMarkdown(this.sessionKey, messages), 'text/markdown');
    else downloadText(fileName, exportJson(this.sessionKey, messages), 'application/json');
  }

  // ---- settings the chat toggles

  toggleSetting(key: 'chatShowThinking' | 'chatShowToolCalls' | 'chatFocusMode'): void {
    if (this.host.onboarding) return;
    this.host.applySettings({ ...this.host.settings, [key]: !this.host.settings[key] });
  }

  /** The side panel's divider moved: the ratio is kept within 0.4 to 0.7 and stored. */
  setSplitRatio(ratio: number): void {
    const splitRatio = Math.min(SPLIT_RATIO_MAX, Math.max(SPLIT_RATIO_MIN, ratio));
    if (Number.isFinite(splitRatio) && splitRatio !== this.host.settings.splitRatio) this.host.applySettings({ ...this.host.settings, splitRatio });
  }

  // ---- pins, hidden messages, search, side panel

  togglePin(key: string): void {
    const next = new Set(this.pinned);
    if (!next.delete(key)) next.add(key);
    this.pinned = next;
    writeMarks('pinned', this.sessionKey, next);
    this.host.requestUpdate();
  }

  /** Hides a message here, after a confirmation unless the user chose to skip it. */
  requestHide(key: string): void {
    if (skipDeleteConfirm()) this.hide(key);
    else this.pendingHide = key;
    this.host.requestUpdate();
  }

  confirmHide(dontAskAgain: boolean): void {
    if (this.pendingHide === null) return;
    if (dontAskAgain) rememberSkipDeleteConfirm();
    this.hide(this.pendingHide);
    this.pendingHide = null;
    this.host.requestUpdate();
  }

  cancelHide(): void {
    this.pendingHide = null;
    this.host.requestUpdate();
  }

  private hide(key: string): void {
    this.hidden = new Set(this.hidden).add(key);
    writeMarks('deleted', this.sessionKey, this.hidden);
  }

  showAllHidden(): void {
    this.hidden = new Set();
    writeMarks('deleted', this.sessionKey, this.hidden);
    this.host.requestUpdate();
  }

  setSearch(query: string): void {
    this.searchQuery = query;
    this.host.requestUpdate();
  }

  openSidePanel(title: string, text: string): void {
    this.sidePanel = { title, text };
    this.host.requestUpdate();
  }

  closeSidePanel(): void {
    this.sidePanel = null;
    this.host.requestUpdate();
  }

  private readMarks(): void {
    this.marksSessionKey = this.sessionKey;
    this.pinned = readMarks('pinned', this.sessionKey);
    this.hidden = readMarks('deleted', this.sessionKey);
  }

  protected override clearData(): void {
    this.messages = [];
    this.thinkingLevel = null;
  }
}
