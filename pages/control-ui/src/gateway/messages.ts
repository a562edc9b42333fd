// The frames of the gateway protocol and the messages the client builds.
// Every frame is one JSON text message on the WebSocket.
import { isPlainObject } from '../settings/browser-storage';

export interface GatewayErrorShape {
  code?: string;
  message?: string;
  details?: unknown;
}

export interface GatewayRequestFrame {
  type: 'req';
  id: string;
  method: string;
  params: object;
}

export interface GatewayResponseFrame {
  type: 'res';
  id: string;
  ok: boolean;
  payload?: unknown;
  error?: GatewayErrorShape;
}

export interface GatewayEventFrame {
  type: 'event';
  event: string;
  payload?: unknown;
  seq?: number;
}

export type GatewayInboundFrame = GatewayResponseFrame | GatewayEventFrame;

// A frame that is not JSON, or not a response or an event, is ignored.
export function parseInboundFrame(text: string): GatewayInboundFrame | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(value)) return null;
  if (value.type === 'res' && typeof value.id === 'string') {
    return {
      type: 'res',
      id: value.id,
      ok: value.ok === true,
      payload: value.payload,
      error: isPlainObject(value.error) ? (value.error as GatewayErrorShape) : undefined,
    };
  }
  if (value.type === 'event' && typeof value.event === 'string') {
    return {
      type: 'event',
      event: value.event,
      payload: value.payload,
      seq: typeof value.seq === 'number' ? value.seq : undefined,
    };
  }
  return null;
}

export function requestFrameText(id: string, method: string, params: object): string {
  const frame: GatewayRequestFrame = { type: 'req', id, method, params };
  return JSON.stringify(frame);
}

// ---- the connect request

export const CONNECT_ROLE = 'operator';
export const CONNECT_SCOPES: readonly string[] = [
  'operator.admin',
  'operator.read',
  'operator.write',
  'operator.approvals',
  'operator.pairing',
];
export const PROTOCOL_VERSION = 3;

export interface ConnectClientInfo {
  id: string;
  version: string;
  platform: string;
  mode: string;
  instanceId?: string;
}

export interface ConnectAuth {
  token?: string;
  deviceToken?: string;
  password?: string;
}

export interface ConnectDevice {
  id: string;
  publicKey: string;
  signature: string;
  signedAt: number;
  nonce: string;
}

export interface ConnectParams {
  minProtocol: number;
  maxProtocol: number;
  client: ConnectClientInfo;
  role: string;
  scopes: string[];
  device?: ConnectDevice;
  caps: string[];
  auth?: ConnectAuth;
  userAgent: string;
  locale: string;
}

export function buildConnectParams(input: {
  client: ConnectClientInfo;
  auth?: ConnectAuth;
  device?: ConnectDevice;
  userAgent: string;
  locale: string;
}): ConnectParams {
  const params: ConnectParams = {
    minProtocol: PROTOCOL_VERSION,
    maxProtocol: PROTOCOL_VERSION,
    client: input.client,
    role: CONNECT_ROLE,
    scopes: [...CONNECT_SCOPES],
    caps: ['tool-events'],
    userAgent: input.userAgent,
    locale: input.locale,
  };
  if (input.device) params.device = input.device;
  if (input.auth) params.auth = input.auth;
  return params;
}

// The text the device signs: fields joined with "|", scopes with ",". The
// token is the one the request sends as `auth.token` (empty when none).
export function deviceSigningText(fields: {
  deviceId: string;
  clientId: string;
  clientMode: string;
  role: string;
  scopes: readonly string[];
  signedAtMs: number;
  token: string;
  nonce: string;
}): string {
  return [
    'v2',
    fields.deviceId,
    fields.clientId,
    fields.clientMode,
    fields.role,
    fields.scopes.join(','),
    String(fields.signedAtMs),
    fields.token,
    fields.nonce,
  ].join('|');
}

// ---- the hello (the connect result) as far as the UI reads it

export interface SessionDefaults {
  mainSessionKey?: string;
  mainKey?: string;
  defaultAgentId?: string;
}

export interface GatewayHello {
  type?: string;
  protocol?: number;
  auth?: { deviceToken?: string; role?: string; scopes?: string[] };
  server?: { version?: string; connId?: string };
  features?: { methods?: string[]; events?: string[] };
  snapshot?: {
    presence?: unknown;
    health?: unknown;
    sessionDefaults?: SessionDefaults;
    uptimeMs?: number;
    policy?: { tickIntervalMs?: number };
    authMode?: string;
  };
}
