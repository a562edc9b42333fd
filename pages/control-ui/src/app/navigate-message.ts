// The window message "brimvale:navigate" ({type, tab}) that switches the
// page's tab. It is taken from the page's own origin, from "null" (sandboxed
// frames, files) and from the loopback hosts on http or https, any port.
import { tabForRoute } from './routes';

export const NAVIGATE_MESSAGE_TYPE = 'brimvale:navigate';

const LOOPBACK_ORIGIN = /^https?:\/\/(localhost|127\.0\.0\.1)(:\d{1,5})?$/;

export function isAllowedMessageOrigin(origin: string, pageOrigin: string): boolean {
  return origin === pageOrigin || origin === 'null' || LOOPBACK_ORIGIN.test(origin);
}

/** The tab a message asks for, or null when the message is to be ignored. */
export function tabFromNavigateMessage(message: { origin: string; data: unknown }, pageOrigin: string): string | null {
  if (!isAllowedMessageOrigin(message.origin, pageOrigin)) return null;
  const data = message.data;
  if (typeof data !== 'object' || data === null) return null;
  const { type, tab } = data as { type?: unknown; tab?: unknown };
  if (type !== NAVIGATE_MESSAGE_TYPE || typeof tab !== 'string') return null;
  return tabForRoute(`/${tab}`);
}
