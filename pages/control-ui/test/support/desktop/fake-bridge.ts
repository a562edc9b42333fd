// The test double of the desktop client's side of the bridge, for Vitest and
// for Playwright alike: per-command handlers, a log of every call, events
// sent to the page's listeners and messages sent down per-call channels.
// Arguments, answers, events and channel messages take the same JSON hops
// as through the real bridge, so a test sees what the client would see.
//
//   const bridge = new FakeDesktopBridge()
//     .handle('get_config', () => ({ gateway: { port: 28789 } }))
//     .fail('save_config', '写入配置文件失败: disk full');
//   const uninstall = bridge.install();         // Vitest: into this window
//   ...
//   expect(bridge.callsOf('save_config')).toEqual([{ config: ... }]);
//   await bridge.emit('gateway-status', '正在启动 Gateway...');
//
// In a real browser, attachFakeBridge (test/browser/harness.ts) connects the
// same object to a Playwright page.
import { installFakeBridgePage, type FakeBridgeInternals } from './fake-bridge-page';

/** Answers one command: returns (or resolves to) the answer; throwing (or rejecting) with a text fails the call. */
export type FakeCommandHandler = (args: Record<string, unknown>, call: FakeBridgeCall) => unknown;

export interface FakeBridgeCall {
  command: string;
  /** The arguments as the client receives them (a channel reads "__CHANNEL__:<id>"). */
  args: Record<string, unknown>;
  /** The arguments' JSON text as the page sent it (numbers as the page wrote them). */
  argsJson: string;
}

/**
 * An answer given as JSON text, handed to the page as it is: a number no
 * double holds (an integer above 2^53) reaches the page as the client's
 * answer would bring it.
 */
export class RawJsonAnswer {
  constructor(readonly text: string) {}
}

/** How the bridge reaches the page: directly in Vitest, through Playwright in a browser. */
export interface FakeBridgePage {
  dispatchEvent(event: string, payloadJson: string): Promise<number>;
  answered(): Promise<void>;
  channelMessage(id: number, messageJson: string): Promise<boolean>;
}

const CHANNEL_PREFIX = '__CHANNEL__:';
/** What the gateway client asks before it connects to a loopback gateway in the client's window. */
export const GATEWAY_CONFIRMATION_COMMAND = 'get_service_status';

export class FakeDesktopBridge {
  /** Every call in order, event listening included. */
  readonly calls: FakeBridgeCall[] = [];
  private readonly handlers = new Map<string, FakeCommandHandler>();
  private readonly listenerCounts = new Map<string, number>();
  private page: FakeBridgePage | null = null;

  constructor() {
    // The shell's event plugin: listening succeeds unless a test says otherwise.
    this.handle('plugin:event|listen', ({ event }) => this.countListener(String(event), +1));
    this.handle('plugin:event|unlisten', ({ event }) => this.countListener(String(event), -1));
  }

  /** Sets the handler of a command (a later one replaces it). */
  handle(command: string, handler: FakeCommandHandler): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** The command answers `value`. */
  reply(command: string, value: unknown): this {
    return this.handle(command, () => value);
  }

  /** The command fails with `errorText`, as a native error text. */
  fail(command: string, errorText: string): this {
    return this.handle(command, () => {
      throw errorText;
    });
  }

  /** The arguments of every call of `command`, in order. */
  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  /** Whether a handler is set for `command`. */
  handles(command: string): boolean {
    return this.handlers.has(command);
  }

  /**
   * The names of the commands called, in order, without event listening and
   * without the gateway client's asks whether its gateway is the client's own.
   */
  commandsCalled(): string[] {
    return this.calls.map((call) => call.command)
      .filter((command) => !command.startsWith('plugin:event|') && command !== GATEWAY_CONFIRMATION_COMMAND);
  }

  /** How many listeners the page holds for `event`. */
  listenerCount(event: string): number {
    return this.listenerCounts.get(event) ?? 0;
  }

  /** Sends an event to the page's listeners; resolves to the number that received it. */
  emit(event: string, payload: unknown): Promise<number> {
    return this.connectedPage().dispatchEvent(event, JSON.stringify(payload ?? null));
  }

  /**
   * Settles once the page has answered every event sent so far: the promises
   * its listeners returned have settled. The client paces the terminal's
   * output by these answers.
   */
  answered(): Promise<void> {
    return this.connectedPage().answered();
  }

  /** Sends a message down a channel that a call received, given as that argument's value. */
  async sendToChannel(channel: unknown, message: unknown): Promise<void> {
    const id = typeof channel === 'string' && channel.startsWith(CHANNEL_PREFIX) ? Number(channel.slice(CHANNEL_PREFIX.length)) : channel;
    if (typeof id !== 'number' || !(await this.connectedPage().channelMessage(id, JSON.stringify(message ?? null)))) {
      throw new Error(`no channel ${String(channel)} on the page`);
    }
  }

  /** One call from the page, answered as the shell answers: JSON {ok, value} or {ok: false, error}. */
  async receive(command: string, argsJson: string): Promise<string> {
    const parsed: unknown = JSON.parse(argsJson);
    const args = typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
    const call = { command, args, argsJson };
    this.calls.push(call);
    const handler = this.handlers.get(command);
    if (!handler) return JSON.stringify({ ok: false, error: `Command ${command} not found` });
    try {
      const value = await handler(args, call);
      if (value instanceof RawJsonAnswer) return `{"ok":true,"value":${value.text}}`;
      return JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      return JSON.stringify({ ok: false, error: error instanceof Error ? error.message : String(error) });
    }
  }

  /** Connects the bridge to a page that reaches it through `receive`. */
  connect(page: FakeBridgePage): this {
    this.page = page;
    return this;
  }

  /** Installs the bridge into this window (Vitest); returns the function that removes it. */
  install(scope: typeof globalThis = globalThis): () => void {
    const target = scope as unknown as Record<string, unknown>;
    installFakeBridgePage(target, (command, argsJson) => this.receive(command, argsJson));
    const internals = target.__BRIMVALE_INTERNALS__ as FakeBridgeInternals;
    this.connect({
      dispatchEvent: async (event, payloadJson) => internals.dispatchEvent(event, payloadJson),
      answered: () => internals.answered(),
      channelMessage: async (id, messageJson) => internals.channelMessage(id, messageJson),
    });
    return () => {
      delete target.__BRIMVALE__;
      delete target.__BRIMVALE_INTERNALS__;
      this.page = null;
    };
  }

  private connectedPage(): FakeBridgePage {
    if (!this.page) throw new Error('the fake bridge is not installed in a page');
    return this.page;
  }

  private countListener(event: string, change: number): null {
    this.listenerCounts.set(event, Math.max(0, this.listenerCount(event) + change));
    return null;
  }
}

/** A promise with its settle functions, for answers a test releases when it chooses. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((settle, fail) => {
    resolve = settle;
    reject = fail;
  });
  return { promise, resolve, reject };
}
