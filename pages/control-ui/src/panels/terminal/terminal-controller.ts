// The terminal view's state and behaviour, without rendering: mounting the
// emulator in the tab's container, creating or re-attaching to a native
// session, filtering its output, handing what is typed to the input judge
// (input-judge.ts), and keeping the session's size in step with the container.
//
// One controller lives for the page (the tab's chunk keeps it at module
// level): leaving the tab keeps the emulator and its session, returning
// re-attaches to the session stored in session storage.
import { desktopErrorText } from '../../desktop/bridge';
import { terminalCreate, terminalResize, terminalWrite } from '../../desktop/commands';
import { listenDesktopEvent } from '../../desktop/events';
import { TERMINAL_SESSION_KEY } from '../../settings/storage-keys';
import { readItem, removeItem, writeItem } from '../../settings/browser-storage';
import { ContainerRefit } from './container-refit';
import type { TerminalEmulator, TerminalSize } from './emulator';
import { InputJudge } from './input-judge';
import { EchoSuppressions } from './output-filter';
import { writeInPieces } from './output-pieces';
import { redactText } from './redact-text';
import type { TerminalHost, TerminalNotice, TerminalStatus } from './terminal-host';
import { SessionWriteQueue } from './write-queue';

export type { ContainerSize, TerminalHost, TerminalNotice, TerminalStatus } from './terminal-host';

interface OutputPayload {
  id?: unknown;
  data?: unknown;
}

export const TERMINAL_TIMING = {
  /** Animation frames to wait for a container with a size, at most. */
  sizeTests: 50,
  /** A container change smaller than this in both directions is not refitted. */
  refitThresholdPx: 40,
  resizeDebounceMs: 300,
  /** Fitting changes the container too: its own notifications are ignored this long. */
  fitQuietMs: 1000,
  /** How long a line end waits before the screen is read again. */
  holdMs: 100,
  /** The nudge that makes a re-attached shell print a fresh prompt. */
  nudgeDelayMs: 50,
} as const;

const DEFAULT_SIZE: TerminalSize = { cols: 80, rows: 24 };
const GREY = (text: string) => `\x1b[90m${text}\x1b[0m`;
const RED = (text: string) => `\x1b[31m${text}\x1b[0m`;
const YELLOW = (text: string) => `\x1b[33m${text}\x1b[0m`;

export const EXITED_LINE = '会话已结束，按任意键重启';
export const REFUSAL_LINE = '⚠ 桌面版不支持该命令，请通过应用内操作。';
export const CREATE_FAILED_PREFIX = '创建终端失败: ';
export const STARTING_LINE = '正在启动终端...';

export class TerminalController {
  emulator: TerminalEmulator | null = null;
  container: HTMLElement | null = null;
  sessionId: string | null = null;
  status: TerminalStatus = 'idle';
  lastCols = 0;
  lastRows = 0;
  notice: TerminalNotice | null = null;

  private mounting = false;
  /** The creation under way, if any: one at a time. */
  private creation: Promise<void> | null = null;
  /** A container that asked for a mount while another mount ran. */
  private containerWaiting: HTMLElement | null = null;
  private stopListening: Array<() => void> = [];
  /** Bumped whenever the listeners are removed, so a listen that resolves late is undone. */
  private listenerGeneration = 0;
  private refit: ContainerRefit | null = null;
  private readonly echoes = new EchoSuppressions();
  private readonly writes = new SessionWriteQueue((id, data, only) =>
    terminalWrite(only === 'shell' ? { id, data, onlyToShell: true } : only === 'program' ? { id, data, onlyToProgram: true } : { id, data }),
  );
  private readonly input = new InputJudge(
    {
      writes: this.writes,
      echoes: this.echoes,
      sessionId: () => this.sessionId,
      cursorLine: () => this.emulator?.readCursorLine() ?? '',
      showRefusal: () => void this.emulator?.write(`\r\n${YELLOW(REFUSAL_LINE)}\r\n`),
      setNotice: (notice) => this.setNotice(notice),
    },
    TERMINAL_TIMING.holdMs,
  );
  private readonly statusListeners = new Set<() => void>();

  constructor(private readonly host: TerminalHost) {}

  /** A line end waits, and the input typed after it with it. */
  get holding(): boolean {
    return this.input.holding;
  }

  /** Calls `listener` after every change of status or session id; answers the function that stops. */
  subscribe(listener: () => void): () => void {
    this.statusListeners.add(listener);
    return () => this.statusListeners.delete(listener);
  }

  /** The tab was rendered: mount in its container once it is laid out (two frames on). */
  async mountAfterRender(): Promise<void> {
    await this.host.nextFrame();
    await this.host.nextFrame();
    const container = this.host.findContainer();
    if (container) await this.mount(container);
  }

  async mount(container: HTMLElement): Promise<void> {
    if (!container.isConnected) return;
    if (this.emulator && this.container === container) {
      this.tryFit();
      // Any render of the application lands here: a field the user is in
      // (the command palette's, say) keeps its focus.
      if (!this.host.focusIsElsewhere(container)) this.tryFocus();
      return;
    }
    if (this.mounting) {
      // The tab was left and shown again while mounting: the new container
      // gets its turn when this mount ends.
      this.containerWaiting = container;
      return;
    }
    this.mounting = true;
    try {
      await this.waitForContainerSize(container);
      this.disposeEmulator();
      const emulator = await this.buildEmulator(container);
      // A creation under way (a key after an exit) lost its listeners with
      // the old emulator: let it end, then re-attach to what it made.
      await this.creation;
      this.sessionId ??= readItem(this.host.sessionStorage(), TERMINAL_SESSION_KEY);
      if (!this.sessionId || !(await this.reattachSession(emulator))) await this.createSession();
      this.tryFocus();
    } catch (error) {
      console.error('[terminal] mount failed', error);
      this.setStatus('error');
    } finally {
      this.mounting = false;
    }
    const waiting = this.containerWaiting;
    this.containerWaiting = null;
    if (waiting && waiting !== this.container) await this.mount(waiting);
  }

  /** "清屏": clears the emulator; nothing reaches the shell. */
  clearScreen(): void {
    this.emulator?.clear();
    this.tryFocus();
  }

  /**
   * "重启": a live session clears its screen by command, only when the shell
   * itself is at its prompt (never typed into a program it runs); without a
   * session a new one starts.
   */
  async restartTerminal(): Promise<void> {
    if (this.sessionId && this.emulator) {
      void this.writes.send(this.sessionId, `${this.onWindows() ? 'cls' : 'clear'}\r`, false, 'shell');
      this.tryFocus();
      return;
    }
    if (this.sessionId) return;
    this.emulator?.clear();
    void this.emulator?.write(`${GREY(STARTING_LINE)}\r\n\r\n`);
    this.setStatus('exited');
    if (this.emulator) await this.createSession();
  }

  /** Leaves the native session running; only the page's side goes. */
  disposeEmulator(): void {
    this.refit?.stop();
    this.refit = null;
    this.removeListeners();
    try {
      this.emulator?.dispose();
    } catch {
      // An emulator that fails to dispose is dropped all the same.
    }
    this.emulator = null;
    this.container = null;
  }

  /** Starts a session, unless one is being created already (its promise then). */
  createSession(): Promise<void> {
    this.creation ??= this.runCreation()
      .catch((error: unknown) => {
        // The shell refused a listener: nothing to show the output with.
        console.error('[terminal] creation failed', error);
        this.setStatus('error');
      })
      .finally(() => {
        this.creation = null;
      });
    return this.creation;
  }

  private async runCreation(): Promise<void> {
    this.resetInput();
    this.removeListeners();
    if (!this.emulator) return;
    // Output can arrive before the id does: keep it, filtered, until then.
    // Each kept chunk is answered once it is written (or dropped), so the
    // client paces the session's output from its first chunk on.
    const early: Array<{ id: unknown; text: string; written: (done: Promise<void> | undefined) => void }> = [];
    let keeping = true;
    await this.listen<OutputPayload>('terminal-output', (payload) => {
      if (typeof payload?.data !== 'string' || payload.data === '') return undefined;
      if (keeping) {
        const text = this.echoes.filter(payload.data);
        return new Promise<void>((resolve) => early.push({ id: payload.id, text, written: resolve }));
      }
      return payload.id === this.sessionId ? this.writeOutput(payload.data) : undefined;
    });
    await this.listen<unknown>('terminal-exit', (payload) => this.onExit(payload));
    const size = this.emulatorSize();
    try {
      const id = await terminalCreate({ ...size });
      this.setSessionId(id);
      this.lastCols = size.cols;
      this.lastRows = size.rows;
      for (const chunk of early.splice(0)) {
        chunk.written(chunk.id === id && this.emulator ? writeInPieces(this.emulator, chunk.text) : undefined);
      }
      keeping = false;
      this.setStatus('connected');
    } catch (error) {
      for (const chunk of early.splice(0)) chunk.written(undefined);
      keeping = false;
      void this.emulator?.write(`\r\n${RED(CREATE_FAILED_PREFIX + desktopErrorText(error))}\r\n`);
      this.setStatus('error');
    }
  }

  async reattachSession(emulator: TerminalEmulator): Promise<boolean> {
    const id = this.sessionId;
    if (!id) return false;
    this.resetInput();
    this.removeListeners();
    await this.listen<OutputPayload>('terminal-output', (payload) =>
      typeof payload?.data === 'string' && payload.data !== '' && payload.id === this.sessionId ? this.writeOutput(payload.data) : undefined,
    );
    await this.listen<unknown>('terminal-exit', (payload) => this.onExit(payload));
    const size = this.emulatorSize(emulator);
    try {
      // The native side knows the id only while the session lives.
      await terminalResize({ id, ...size });
    } catch {
      this.setSessionId(null);
      return false;
    }
    this.lastCols = size.cols;
    this.lastRows = size.rows;
    this.setStatus('connected');
    // The nudge is for the shell's prompt: a program running in the
    // foreground (cat, an editor) would take it as typed text.
    setTimeout(() => {
      if (this.sessionId === id) void this.writes.send(id, this.onWindows() ? '\r' : '\f', false, 'shell');
    }, TERMINAL_TIMING.nudgeDelayMs);
    return true;
  }

  /** One input from the emulator: a key, a key sequence or a pasted text. */
  handleInput(data: string): void {
    const id = this.sessionId;
    this.setNotice(null);
    if (!id) {
      void this.createSession();
      return;
    }
    this.input.take(id, data);
  }

  private onExit(payload: unknown): void {
    const id = typeof payload === 'string' ? payload : (payload as { id?: unknown } | null)?.id;
    if (id !== this.sessionId || this.sessionId === null) return;
    void this.emulator?.write(`\r\n${GREY(EXITED_LINE)}\r\n`);
    this.setSessionId(null);
    this.setStatus('exited');
  }

  /** Settles once the emulator has taken the chunk: the answer the client paces the session's output by. */
  private writeOutput(data: string): Promise<void> | undefined {
    const text = this.echoes.filter(data);
    // Diagnoses a stray "^F" on screen: the raw chunk shows where it came
    // from. Whatever the shell printed may hold secrets, so the console gets
    // the log redaction of both.
    if (/\^f/i.test(text)) {
      console.warn(
        '[terminal-debug] ^f detected in output, raw hex:',
        JSON.stringify(redactText(data)),
        'filtered:',
        JSON.stringify(redactText(text)),
      );
    }
    return this.emulator ? writeInPieces(this.emulator, text) : undefined;
  }

  // Tests at once, then once per frame, until the container has a size;
  // after the last test the mount goes on regardless.
  private async waitForContainerSize(container: HTMLElement): Promise<void> {
    for (let test = 1; test <= TERMINAL_TIMING.sizeTests; test += 1) {
      const { width, height } = this.host.sizeOf(container);
      if (width > 0 && height > 0) return;
      if (test < TERMINAL_TIMING.sizeTests) await this.host.nextFrame();
    }
  }

  private async buildEmulator(container: HTMLElement): Promise<TerminalEmulator> {
    const emulator = await this.host.createEmulator();
    emulator.open(container);
    this.emulator = emulator;
    this.container = container;
    this.tryFit();
    emulator.onResize(({ cols, rows }) => {
      if (this.emulator !== emulator || !this.sessionId) return;
      if (cols === this.lastCols && rows === this.lastRows) return;
      this.lastCols = cols;
      this.lastRows = rows;
      terminalResize({ id: this.sessionId, cols, rows }).catch(() => {});
    });
    this.refit?.stop();
    this.refit = new ContainerRefit(this.host, container, () => this.tryFit(), TERMINAL_TIMING);
    emulator.onInput((data) => {
      if (this.emulator === emulator) this.handleInput(data);
    });
    return emulator;
  }

  private async listen<T>(event: string, handler: (payload: T) => unknown): Promise<void> {
    const generation = this.listenerGeneration;
    const stop = await listenDesktopEvent<T>(event, ({ payload }) => handler(payload));
    if (!stop) return;
    if (generation !== this.listenerGeneration) stop();
    else this.stopListening.push(stop);
  }

  private removeListeners(): void {
    this.listenerGeneration += 1;
    for (const stop of this.stopListening.splice(0)) {
      try {
        stop();
      } catch {
        // The shell forgot the listener already.
      }
    }
  }

  private resetInput(): void {
    this.input.reset();
  }

  private emulatorSize(emulator = this.emulator): TerminalSize {
    return { cols: emulator?.cols || DEFAULT_SIZE.cols, rows: emulator?.rows || DEFAULT_SIZE.rows };
  }

  private setSessionId(id: string | null): void {
    this.sessionId = id;
    const storage = this.host.sessionStorage();
    if (id) writeItem(storage, TERMINAL_SESSION_KEY, id);
    else removeItem(storage, TERMINAL_SESSION_KEY);
    this.notify();
  }

  private setStatus(status: TerminalStatus): void {
    this.status = status;
    this.notify();
  }

  private setNotice(notice: TerminalNotice | null): void {
    if (this.notice === notice) return;
    this.notice = notice;
    this.notify();
  }

  private notify(): void {
    for (const listener of this.statusListeners) listener();
  }

  private onWindows(): boolean {
    return this.host.platform().toLowerCase().includes('win');
  }

  private tryFit(): void {
    try {
      this.emulator?.fit();
    } catch {
      // A container without a layout cannot be fitted; the next resize will.
    }
  }

  private tryFocus(): void {
    try {
      this.emulator?.focus();
    } catch {
      // Focus is a courtesy.
    }
  }
}
