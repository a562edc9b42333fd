// The hello as the UI may trust it: a member the UI reads that has the wrong
// type is dropped with a log line (naming the member, never its value, which
// may be a token), so one malformed member cannot fail the whole connection.
// Members the UI does not read pass through untouched.
import { isPlainObject } from '../settings/browser-storage';
import type { GatewayHello } from './messages';

type Kind = 'text' | 'number' | 'texts';
interface Shape {
  [member: string]: Kind | Shape;
}

const HELLO_SHAPE: Shape = {
  type: 'text',
  protocol: 'number',
  auth: { deviceToken: 'text', role: 'text', scopes: 'texts' },
  server: { version: 'text', connId: 'text' },
  features: { methods: 'texts', events: 'texts' },
  snapshot: {
    sessionDefaults: { mainSessionKey: 'text', mainKey: 'text', defaultAgentId: 'text' },
    uptimeMs: 'number',
    policy: { tickIntervalMs: 'number' },
    authMode: 'text',
  },
};

export type HelloLog = (message: string) => void;

const warn: HelloLog = (message) => console.warn(message);

// Logs the member as ignored; answers undefined, which drops it.
function ignored(log: HelloLog, path: string, why: string): undefined {
  log(`[gateway] hello: ${path} ignored (${why})`);
  return undefined;
}

function conformKind(value: unknown, kind: Kind, path: string, log: HelloLog): unknown {
  if (kind === 'text') return typeof value === 'string' ? value : ignored(log, path, 'not a text');
  if (kind === 'number') return typeof value === 'number' && Number.isFinite(value) ? value : ignored(log, path, 'not a number');
  if (!Array.isArray(value)) return ignored(log, path, 'not a list');
  const texts = value.filter((entry): entry is string => typeof entry === 'string');
  if (texts.length !== value.length) ignored(log, `${path}[]`, `${value.length - texts.length} entries not a text`);
  return texts;
}

function conformObject(value: Record<string, unknown>, shape: Shape, path: string, log: HelloLog): Record<string, unknown> {
  const result: Record<string, unknown> = { ...value };
  for (const [member, expected] of Object.entries(shape)) {
    if (!Object.hasOwn(value, member) || value[member] === undefined) continue;
    const memberPath = path === '' ? member : `${path}.${member}`;
    const conformed = typeof expected === 'string'
      ? conformKind(value[member], expected, memberPath, log)
      : conformNested(value[member], expected, memberPath, log);
    if (conformed === undefined) delete result[member];
    else result[member] = conformed;
  }
  return result;
}

function conformNested(value: unknown, shape: Shape, path: string, log: HelloLog): unknown {
  return isPlainObject(value) ? conformObject(value, shape, path, log) : ignored(log, path, 'not an object');
}

/** The hello with every member the UI reads of its expected type. */
export function readHello(value: unknown, log: HelloLog = warn): GatewayHello {
  if (isPlainObject(value)) return conformObject(value, HELLO_SHAPE, '', log) as GatewayHello;
  ignored(log, 'the hello', 'not an object');
  return {};
}
