// The page half of the fake desktop bridge: the same two globals, with the
// same shapes and JSON hops, as the bridge the shell injects, but every call
// goes to `send` instead of the native side. It must stay self-contained
// (no imports, no outer names): browser tests inject its source text into
// real pages.

/** Carries one call to the test's bridge: the answer as JSON {ok, value} or {ok: false, error}. */
export type FakeBridgeSend = (command: string, argsJson: string) => Promise<string>;

/** What the page half offers the test under `__BRIMVALE_INTERNALS__`. */
export interface FakeBridgeInternals {
  invoke(command: string, args?: unknown): Promise<unknown>;
  dispatchEvent(event: string, payloadJson: string): number;
  answered(): Promise<void>;
  channelMessage(id: number, messageJson: string): boolean;
}

export function installFakeBridgePage(scope: Record<string, unknown>, send: FakeBridgeSend): void {
  let nextId = 1;
  const channels = new Map<number, { onmessage: (message: unknown) => void }>();
  const listeners = new Map<string, Map<number, (event: unknown) => unknown>>();
  // Listeners' promises not yet settled.
  const answers = new Set<Promise<unknown>>();

  async function invoke(command: string, args: unknown = {}): Promise<unknown> {
    let argsJson: string;
    try {
      argsJson = JSON.stringify(args === undefined ? {} : args) ?? 'null';
    } catch (error) {
      throw String(error instanceof Error ? error.message : error);
    }
    const reply = JSON.parse(await send(String(command), argsJson)) as { ok: boolean; value?: unknown; error?: string };
    if (reply.ok) return reply.value;
    throw reply.error;
  }

  class Channel {
    readonly id = nextId++;
    constructor(public onmessage: (message: unknown) => void = () => {}) {
      channels.set(this.id, this);
    }
    toJSON() {
      return `__CHANNEL__:${this.id}`;
    }
  }

  async function unlisten(event: string, id: number): Promise<void> {
    listeners.get(event)?.delete(id);
    await invoke('plugin:event|unlisten', { event, eventId: id });
  }

  async function listen(event: string, handler: (event: unknown) => unknown): Promise<() => Promise<void>> {
    const id = nextId++;
    await invoke('plugin:event|listen', { event, handler: id });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event)!.set(id, handler);
    return () => unlisten(event, id);
  }

  const internals: FakeBridgeInternals = Object.freeze({
    invoke,
    // Answers at once with the number of listeners. The shell's answer waits
    // for the promises the listeners returned; here they are kept for
    // answered(), so a test can deliver output without waiting on the page.
    dispatchEvent(event: string, payloadJson: string): number {
      const handlers = [...(listeners.get(event)?.entries() ?? [])];
      for (const [id, handler] of handlers) {
        try {
          const answer = handler({ event, id, payload: JSON.parse(payloadJson) });
          if (answer && typeof (answer as PromiseLike<unknown>).then === 'function') {
            const pending: Promise<unknown> = Promise.resolve(answer)
              .catch((error: unknown) => console.error(error))
              .finally(() => answers.delete(pending));
            answers.add(pending);
          }
        } catch (error) {
          console.error(error);
        }
      }
      return handlers.length;
    },
    /** Settles once every answer of the events dispatched so far has settled. */
    async answered(): Promise<void> {
      while (answers.size > 0) await Promise.all([...answers]);
    },
    channelMessage(id: number, messageJson: string): boolean {
      const channel = channels.get(id);
      if (!channel) return false;
      channel.onmessage(JSON.parse(messageJson));
      return true;
    },
  });
  const api = Object.freeze({
    core: Object.freeze({ invoke, Channel }),
    event: Object.freeze({ listen, unlisten }),
  });
  // Configurable, unlike the shell's, so that a test can take them away again.
  Object.defineProperty(scope, '__BRIMVALE_INTERNALS__', { value: internals, configurable: true });
  Object.defineProperty(scope, '__BRIMVALE__', { value: api, configurable: true });
}
