// A gateway client for controller tests: answers each method from a table
// and records every request in order.
import type { GatewayRequester } from '../../../src/gateway/client';

export type MethodAnswer = (params: Record<string, unknown>) => unknown;

export interface RecordedCall {
  method: string;
  params: Record<string, unknown>;
}

export function recordingClient(answers: Record<string, MethodAnswer>): { client: GatewayRequester; calls: RecordedCall[] } {
  const calls: RecordedCall[] = [];
  const client: GatewayRequester = {
    request: (async (method: string, params: Record<string, unknown> = {}) => {
      calls.push({ method, params });
      const answer = answers[method];
      if (!answer) throw new Error(`unknown method: ${method}`);
      return answer(params);
    }) as GatewayRequester['request'],
  };
  return { client, calls };
}
