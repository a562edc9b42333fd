// The element's event log: the newest gateway events first, at most 250.
import type { GatewayEventFrame } from './messages';

export const EVENT_LOG_LIMIT = 250;

export interface EventLogEntry {
  ts: number;
  event: string;
  payload: unknown;
}

export function prependEvent(log: readonly EventLogEntry[], frame: GatewayEventFrame, nowMs: number): EventLogEntry[] {
  return [{ ts: nowMs, event: frame.event, payload: frame.payload }, ...log].slice(0, EVENT_LOG_LIMIT);
}
