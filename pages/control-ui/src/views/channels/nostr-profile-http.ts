// The Nostr profile goes through the gateway's HTTP side, not its WebSocket
// methods: PUT …/api/channels/nostr/<account>/profile stores it, POST
// …/profile/import fetches what the relays hold. The gateway is the one the
// page connects to, with the same token as a bearer credential.
import type { NostrProfile } from './channels-status';
import { UNCONFIRMED_GATEWAY_TEXT, desktopGatewayGate } from '../../desktop/gateway-gate';
import { readNostrProfile } from './channels-status';

export interface GatewayHttp {
  /** The gateway's WebSocket URL from the settings; empty: the page's own origin. */
  gatewayUrl: string;
  basePath: string;
  token: string;
}

/** The HTTP root of the gateway: ws(s) becomes http(s); without a URL the page's base path. */
export function gatewayHttpRoot({ gatewayUrl, basePath }: GatewayHttp): string {
  try {
    const url = new URL(gatewayUrl);
    if (url.protocol === 'ws:' || url.protocol === 'wss:') {
      url.protocol = url.protocol === 'wss:' ? 'https:' : 'http:';
      return `${url.origin}${url.pathname.replace(/\/+$/, '')}`;
    }
  } catch {
    // not a URL: the page's own gateway
  }
  return basePath;
}

async function send(http: GatewayHttp, method: 'PUT' | 'POST', route: string, body: unknown): Promise<Record<string, unknown>> {
  const target = `${gatewayHttpRoot(http)}${route}`;
  // The token goes as a bearer credential: in the client's window, only to a
  // gateway the client confirms as its own.
  const gate = desktopGatewayGate(new URL(target, globalThis.location?.href).href);
  if (gate && (await gate.confirm()) === null) throw new Error(UNCONFIRMED_GATEWAY_TEXT);
  const response = await fetch(target, {
    method,
    headers: { 'Content-Type': 'application/json', ...(http.token ? { Authorization: `Bearer ${http.token}` } : {}) },
    body: JSON.stringify(body),
  });
  const answer = (await response.json().catch(() => ({}))) as Record<string, unknown>;
  if (!response.ok || answer.ok !== true) throw new Error(typeof answer.error === 'string' ? answer.error : `HTTP ${response.status}`);
  return answer;
}

const profileRoute = (accountId: string) => `/api/channels/nostr/${encodeURIComponent(accountId)}/profile`;

export async function saveNostrProfile(http: GatewayHttp, accountId: string, profile: NostrProfile): Promise<NostrProfile> {
  const answer = await send(http, 'PUT', profileRoute(accountId), profile);
  return readNostrProfile(answer.profile) ?? profile;
}

export async function importNostrProfile(http: GatewayHttp, accountId: string): Promise<NostrProfile> {
  const answer = await send(http, 'POST', `${profileRoute(accountId)}/import`, {});
  return readNostrProfile(answer.imported) ?? {};
}
