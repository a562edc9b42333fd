// The client's bridge as the pages see it. Inside the desktop window the
// shell injects the global API object (core.invoke, core.Channel,
// event.listen/unlisten) and an internal IPC object into every page; in an
// ordinary browser neither exists. Every native call of the control UI goes
// through this folder.

export const BRIDGE_GLOBAL = '__BRIMVALE__';
export const BRIDGE_INTERNALS_GLOBAL = '__BRIMVALE_INTERNALS__';

/** The rejection of a native call outside the desktop client. */
export const DESKTOP_INVOKE_UNAVAILABLE = 'Native invocation is not available: the page is not running inside the desktop client';

/** What an event listener receives. */
export interface DesktopEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

/**
 * An event listener. One that returns a promise is still taking the event in
 * until it settles: the client waits for that before it counts the event as
 * answered, and a sender that paces itself (the terminal's output) waits too.
 */
export type DesktopEventHandler<T = unknown> = (event: DesktopEvent<T>) => unknown;

/** A per-call message channel: passed as a command argument, it carries the command's progress messages. */
export interface DesktopChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  toJSON(): string;
}

export interface DesktopBridgeApi {
  core?: {
    invoke?: (command: string, args?: unknown) => Promise<unknown>;
    Channel?: new (onmessage?: (message: unknown) => void) => DesktopChannel;
  };
  event?: {
    listen?: (event: string, handler: DesktopEventHandler) => Promise<() => void>;
    unlisten?: (event: string, id: number) => Promise<void>;
  };
}

type BridgeScope = Record<string, unknown> | undefined;
const pageScope = (): BridgeScope => (typeof window === 'undefined' ? undefined : (window as unknown as BridgeScope));

/** The global API object, or null outside the desktop client. */
export function desktopBridge(scope: BridgeScope = pageScope()): DesktopBridgeApi | null {
  const bridge = scope?.[BRIDGE_GLOBAL];
  return bridge && typeof bridge === 'object' ? (bridge as DesktopBridgeApi) : null;
}

/**
 * True inside the desktop client: the window holds the global API object or
 * the internal IPC object. Nothing else (address, user agent) is consulted;
 * callers ask at each use, since the bridge is injected per page.
 */
export function isDesktopShell(scope: BridgeScope = pageScope()): boolean {
  if (!scope) return false;
  return Boolean(scope[BRIDGE_GLOBAL]) || Boolean(scope[BRIDGE_INTERNALS_GLOBAL]);
}

/** True when native commands can be called (the global API object offers core.invoke). */
export function canInvokeDesktop(scope: BridgeScope = pageScope()): boolean {
  return typeof desktopBridge(scope)?.core?.invoke === 'function';
}

/**
 * Calls a native command. The answer, or the command's error text as the
 * rejection, comes back unchanged; without the bridge the promise rejects
 * with DESKTOP_INVOKE_UNAVAILABLE.
 */
export function desktopInvoke<T = unknown>(command: string, args?: Record<string, unknown>, scope: BridgeScope = pageScope()): Promise<T> {
  const core = desktopBridge(scope)?.core;
  if (typeof core?.invoke !== 'function') return Promise.reject(new Error(DESKTOP_INVOKE_UNAVAILABLE));
  return core.invoke(command, args) as Promise<T>;
}

/** The text of a failed native call: the shell rejects with the plain error text, the wrapper with an Error. */
export function desktopErrorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
