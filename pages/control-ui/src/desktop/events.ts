// Native events ("gateway-status", "gateway-ready", "terminal-output",
// "terminal-exit") and per-call channels of the desktop bridge.
import { desktopBridge, type DesktopChannel, type DesktopEventHandler } from './bridge';

type BridgeScope = Parameters<typeof desktopBridge>[0];

/** True when the bridge offers event listening. */
export const canListenDesktopEvents = (scope?: BridgeScope) =>
  typeof desktopBridge(scope)?.event?.listen === 'function';

/**
 * Listens to a native event (a handler may answer with a promise, see
 * DesktopEventHandler); the promise gives the function that stops
 * listening, and rejects when the shell refuses the listener. Without the
 * bridge's event facility it resolves to null and nothing is installed.
 */
export async function listenDesktopEvent<T>(
  event: string,
  handler: DesktopEventHandler<T>,
  scope?: BridgeScope,
): Promise<(() => void) | null> {
  const listen = desktopBridge(scope)?.event?.listen;
  if (typeof listen !== 'function') return null;
  return listen(event, handler as DesktopEventHandler);
}

/** A new channel for a command argument, or null without the bridge. */
export function openDesktopChannel<T>(onMessage: (message: T) => void, scope?: BridgeScope): DesktopChannel<T> | null {
  const Channel = desktopBridge(scope)?.core?.Channel;
  if (typeof Channel !== 'function') return null;
  return new Channel(onMessage as (message: unknown) => void) as DesktopChannel<T>;
}
