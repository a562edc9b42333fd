// The debug view's state and loads: the four snapshots (status with its
// security audit, health, models, last heartbeat) and a manual method call.
import { health, lastHeartbeat, manualCall, modelsList, status } from '../../gateway/methods';
import { ownText, type OwnText, type ShownText } from '../../i18n/i18n';
import { LatestRequest } from '../latest-request';
import { ViewController, errorText } from '../view-controller';

type Json = Record<string, unknown>;

export interface SecurityAuditSummary {
  critical: number;
  warn: number;
  info: number;
}

/** The counts of the status's security audit, or null when it holds none. */
export function securityAuditSummary(statusSnapshot: unknown): SecurityAuditSummary | null {
  const audit = (statusSnapshot as Json | null)?.securityAudit as Json | undefined;
  if (typeof audit !== 'object' || audit === null) return null;
  const summary = (audit.summary ?? {}) as Json;
  const count = (key: string) => {
    const value = summary[key];
    if (typeof value === 'number') return value;
    const findings = Array.isArray(audit.findings) ? (audit.findings as Json[]) : [];
    return findings.filter((finding) => finding?.severity === key).length;
  };
  return { critical: count('critical'), warn: count('warn'), info: count('info') };
}

/** The parameters as typed: empty is {}, else a JSON object; anything else is an error text. */
export function parseCallParams(text: string): { params: Json } | { error: OwnText } {
  if (text.trim() === '') return { params: {} };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    return { error: ownText('debug.call.paramsNotJson', { error: errorText(error) }) };
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { error: ownText('debug.call.paramsNotObject') };
  return { params: value as Json };
}

export class DebugController extends ViewController {
  status: unknown = null;
  health: unknown = null;
  models: Json[] = [];
  heartbeat: unknown = null;
  callMethod = '';
  callParams = '{}';
  callResult: string | null = null;
  callError: ShownText | null = null;
  calling = false;
  /** The full load and the hello's health load both set the health: the latest request's answer counts. */
  private readonly healthRequests = new LatestRequest();

  /** The four snapshots; skipped while a load is running. A failure shows the first error and keeps the rest. */
  load(): Promise<boolean> {
    return this.run(async (client, current) => {
      const latestHealth = this.healthRequests.begin();
      const [statusAnswer, healthAnswer, modelsAnswer, heartbeatAnswer] = await Promise.allSettled([
        status(client), health(client), modelsList(client), lastHeartbeat(client),
      ]);
      if (!current()) return;
      if (statusAnswer.status === 'fulfilled') this.status = statusAnswer.value;
      if (healthAnswer.status === 'fulfilled' && latestHealth()) this.health = healthAnswer.value;
      if (modelsAnswer.status === 'fulfilled') this.models = Array.isArray(modelsAnswer.value?.models) ? modelsAnswer.value.models : [];
      if (heartbeatAnswer.status === 'fulfilled') this.heartbeat = heartbeatAnswer.value;
      const failed = [statusAnswer, healthAnswer, modelsAnswer, heartbeatAnswer].find((a) => a.status === 'rejected');
      if (failed) throw failed.reason;
    });
  }

  /** The health alone (after a hello). */
  async loadHealth(): Promise<void> {
    const client = this.client();
    if (!client) return;
    const latest = this.healthRequests.begin();
    try {
      const answer = await health(client);
      if (latest()) this.health = answer;
    } catch {
      // the next snapshot load shows the failure
    }
    this.host.requestUpdate();
  }

  setCall(change: { method?: string; params?: string }): void {
    if (change.method !== undefined) this.callMethod = change.method;
    if (change.params !== undefined) this.callParams = change.params;
    this.host.requestUpdate();
  }

  /** Calls the chosen method; parameters that do not parse are shown, not sent. */
  async call(): Promise<void> {
    const client = this.client();
    const method = this.callMethod.trim();
    if (!client || this.calling || method === '') return;
    const parsed = parseCallParams(this.callParams);
    this.callResult = null;
    if ('error' in parsed) {
      this.callError = parsed.error;
      this.host.requestUpdate();
      return;
    }
    this.callError = null;
    this.calling = true;
    this.host.requestUpdate();
    try {
      this.callResult = JSON.stringify(await manualCall(client, method, parsed.params), null, 2) ?? 'null';
    } catch (error) {
      this.callError = errorText(error);
    } finally {
      this.calling = false;
      this.host.requestUpdate();
    }
  }

  protected override clearData(): void {
    this.status = null;
    this.models = [];
    this.heartbeat = null;
  }
}
