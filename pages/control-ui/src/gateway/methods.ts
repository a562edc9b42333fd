// One typed function per gateway method the control UI calls. Views and the
// application element call these, never `request` with a method name of
// their own. Result types name what the UI reads; the gateway may send more.
import type { GatewayRequester } from './client';

type Json = Record<string, unknown>;
type Call<P, R> = (client: GatewayRequester, params: P) => Promise<R>;
type CallWithoutParams<R> = (client: GatewayRequester) => Promise<R>;

function call<P extends object, R = Json>(method: string): Call<P, R> {
  return (client, params) => client.request<R>(method, params);
}

function callWithoutParams<R = Json>(method: string): CallWithoutParams<R> {
  return (client) => client.request<R>(method, {});
}

export type ApprovalDecision = 'allow-once' | 'allow-always' | 'deny';
export type TimeZoneParams = { mode?: 'utc' | 'specific'; utcOffset?: string };
type SessionKeyParams = { key: string };
type AgentParams = { agentId: string };

// ---- the shell: approvals, presence, health, status

export const execApprovalResolve = call<{ id: string; decision: ApprovalDecision }>('exec.approval.resolve');
export const pluginApprovalResolve = call<{ id: string; decision: ApprovalDecision }>('plugin.approval.resolve');
export const systemPresence = callWithoutParams<unknown[]>('system-presence');
export const health = callWithoutParams('health');
export const status = callWithoutParams('status');
export const lastHeartbeat = callWithoutParams<Json | null>('last-heartbeat');
export const modelsList = callWithoutParams<{ models?: Json[] }>('models.list');

// ---- chat and sessions

export const chatHistory = call<{ sessionKey: string; limit: number }, { messages?: Json[]; thinkingLevel?: string }>('chat.history');
export const chatSend = call<{
  sessionKey: string;
  message: string;
  deliver: boolean;
  idempotencyKey: string;
  attachments?: { type: 'image'; mimeType: string; content: string }[];
}>('chat.send');
export const chatAbort = call<{ sessionKey: string; runId?: string }>('chat.abort');
export const sessionsSubscribe = callWithoutParams('sessions.subscribe');
export const sessionsList = call<{
  includeGlobal?: boolean;
  includeUnknown?: boolean;
  activeMinutes?: number;
  limit?: number;
}, { sessions?: Json[]; count?: number }>('sessions.list');
export const sessionsPatch = call<SessionKeyParams & {
  model?: string | null;
  thinkingLevel?: string | null;
  verboseLevel?: string | null;
  fastMode?: boolean | null;
}>('sessions.patch');
export const sessionsReset = call<SessionKeyParams>('sessions.reset');
export const sessionsCompact = call<SessionKeyParams>('sessions.compact');
export const sessionsSteer = call<SessionKeyParams & { message: string }>('sessions.steer');
export const sessionsDelete = call<SessionKeyParams & { deleteTranscript: boolean }>('sessions.delete');
export const sessionsCompactionList = call<SessionKeyParams>('sessions.compaction.list');
export const sessionsCompactionBranch = call<SessionKeyParams & { checkpointId: string }>('sessions.compaction.branch');
export const sessionsCompactionRestore = call<SessionKeyParams & { checkpointId: string }>('sessions.compaction.restore');

// ---- usage

export const sessionsUsage = call<TimeZoneParams & {
  startDate: string;
  endDate: string;
  limit: number;
  includeContextWeight: boolean;
}>('sessions.usage');
export const usageCost = call<TimeZoneParams & { startDate: string; endDate: string }>('usage.cost');
export const sessionsUsageTimeseries = call<SessionKeyParams>('sessions.usage.timeseries');
export const sessionsUsageLogs = call<SessionKeyParams & { limit: number }>('sessions.usage.logs');

// ---- agents, tools and skills

export const agentsList = callWithoutParams<{ defaultId?: string; mainKey?: string; agents?: Json[] }>('agents.list');
export const agentIdentityGet = call<{ sessionKey?: string; agentId?: string }, {
  agentId?: string;
  name?: string;
  avatar?: string | null;
}>('agent.identity.get');
export const agentsFilesList = call<AgentParams>('agents.files.list');
export const agentsFilesGet = call<AgentParams & { name: string }>('agents.files.get');
export const agentsFilesSet = call<AgentParams & { name: string; content: string }>('agents.files.set');
export const toolsCatalog = call<AgentParams & { includePlugins: boolean }>('tools.catalog');
export const toolsEffective = call<AgentParams & { sessionKey: string }>('tools.effective');
export const skillsStatus = call<{ agentId?: string }>('skills.status');
export const skillsUpdate = call<{ skillKey: string; enabled?: boolean; apiKey?: string }>('skills.update');
export const skillsInstall = call<{
  name: string;
  installId: string;
  dangerouslyForceUnsafeInstall: boolean;
  timeoutMs: number;
}>('skills.install');

// ---- channels

export const channelsStatus = call<{ probe?: boolean; timeoutMs?: number }>('channels.status');
export const webLoginStart = call<{ force: boolean; timeoutMs: number }>('web.login.start');
export const webLoginWait = call<{ timeoutMs: number }>('web.login.wait');
export const channelsLogout = call<{ channel: string }>('channels.logout');

// ---- scheduled jobs

export const cronStatus = callWithoutParams('cron.status');
export const cronList = call<Json>('cron.list');
export const cronRuns = call<Json>('cron.runs');
export const cronAdd = call<Json>('cron.add');
export const cronUpdate = call<Json>('cron.update');
export const cronRemove = call<{ id: string }>('cron.remove');
export const cronRun = call<{ id: string; mode?: 'force' | 'due' }>('cron.run');

// ---- nodes, devices and exec approvals

export const nodeList = callWithoutParams<{ nodes?: Json[] }>('node.list');
export const devicePairList = callWithoutParams<{ pending?: Json[]; paired?: Json[] }>('device.pair.list');
export const devicePairApprove = call<{ requestId: string }>('device.pair.approve');
export const devicePairReject = call<{ requestId: string }>('device.pair.reject');
export const deviceTokenRotate = call<{ deviceId: string; role: string; scopes: string[] }, {
  token?: string;
  role?: string;
  scopes?: string[];
}>('device.token.rotate');
export const deviceTokenRevoke = call<{ deviceId: string; role: string }>('device.token.revoke');
export const execApprovalsGet = callWithoutParams('exec.approvals.get');
export const execApprovalsNodeGet = call<{ nodeId: string }>('exec.approvals.node.get');
export const execApprovalsSet = call<{ file: Json; baseHash: string }>('exec.approvals.set');
export const execApprovalsNodeSet = call<{ file: Json; baseHash: string; nodeId: string }>('exec.approvals.node.set');

// ---- configuration and logs

export const configSchema = callWithoutParams('config.schema');
export const configGet = callWithoutParams('config.get');
export const configSet = call<{ raw: string; baseHash: string }>('config.set');
export const configApply = call<{ raw: string; baseHash: string; sessionKey: string }>('config.apply');
export const configOpenFile = callWithoutParams('config.openFile');
export interface LogsTailResult {
  file?: string;
  cursor?: number;
  size?: number;
  lines?: unknown[];
  truncated?: boolean;
  /** The gateway started its log over (a new file, or the file shrank): the lines replace what the view holds. */
  reset?: boolean;
}
// The debug view's manual call: any method the hello listed, with the user's parameters.
export const manualCall = (client: GatewayRequester, method: string, params: Json) => client.request<unknown>(method, params);
export const logsTail = call<{ cursor?: number; limit: number; maxBytes: number }, LogsTailResult>('logs.tail');
