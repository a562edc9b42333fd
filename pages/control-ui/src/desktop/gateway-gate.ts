// Inside the client's window the page sends its credentials to a loopback
// gateway only when the client confirms that the gateway on that port is the
// one it supervises. Once the gateway ends (crash, stop, failed check) any
// local program may bind its port; the client knows, the page cannot.
//
// A confirmation names the gateway process. The page asks before it opens a
// socket and again before it sends the connect request, and goes on only when
// both name the same process: that process held the port the whole time, so
// the socket opened in between reached it. A socket the other program held
// open (or in its handshake) until our gateway came back fails the first ask.
import { isDesktopShell } from './bridge';
import { getServiceStatus } from './commands';

/** Why nothing went to a gateway: the client did not confirm it as its own. */
export const UNCONFIRMED_GATEWAY_TEXT = 'gateway not confirmed by the desktop client';

export interface GatewayGate {
  /** The confirmed gateway process, as an opaque key; null when the client does not confirm it. */
  confirm(): Promise<string | null>;
}

const LOOPBACK_V4 = /^127(?:\.\d{1,3}){3}$/;

function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase().replace(/\.$/, '');
  return host === 'localhost' || host.endsWith('.localhost') || host === '[::1]' || host === '0.0.0.0' ||
    LOOPBACK_V4.test(host);
}

/** The port of a loopback ws(s)/http(s) URL; null for any other URL. */
export function loopbackPort(url: string): number | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (!isLoopbackHost(parsed.hostname)) return null;
  if (parsed.port !== '') return Number(parsed.port);
  if (parsed.protocol === 'ws:' || parsed.protocol === 'http:') return 80;
  if (parsed.protocol === 'wss:' || parsed.protocol === 'https:') return 443;
  return null;
}

/**
 * The gate for a gateway URL: in the client's window, for a loopback URL, the
 * client's word on its gateway; null (no gate) in an ordinary browser and for
 * a gateway elsewhere, which no local program can stand in for.
 */
export function desktopGatewayGate(url: string): GatewayGate | null {
  if (!isDesktopShell()) return null;
  const port = loopbackPort(url);
  if (port === null) return null;
  return {
    async confirm() {
      try {
        const status = await getServiceStatus();
        const ours = status?.running === true && status.port === port && typeof status.pid === 'number';
        return ours ? `${status.pid}` : null;
      } catch {
        // The client refuses the call once it no longer trusts the page's origin.
        return null;
      }
    },
  };
}
