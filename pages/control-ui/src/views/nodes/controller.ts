// The nodes view's state and loads: paired nodes, device pairing and role
// tokens, the exec approvals editor and the exec node bindings.
import { configGet, devicePairApprove, devicePairList, devicePairReject, deviceTokenRevoke, deviceTokenRotate, nodeList } from '../../gateway/methods';
import { clearDeviceAuthToken, storeDeviceAuthToken } from '../../gateway/device-auth-store';
import { storedDeviceId } from '../../gateway/device-identity';
import { parseJsonObject, usableStorage } from '../../settings/browser-storage';
import type { ShownText } from '../../i18n/i18n';
import { ConfigDraft, saveConfigDraft } from '../config/config-draft';
import { readConfigSnapshot, type ConfigSnapshot } from '../config/config-snapshot';
import { ViewController, errorText, type ViewHost } from '../view-controller';
import { ExecApprovalsEditor } from './exec-approvals';
import { execBindingsOf, withExecBinding } from './exec-bindings';
import { isJsonObject } from '../config/json-path';

type Json = Record<string, unknown>;

export const REJECT_PAIRING_QUESTION = '拒绝此设备配对请求?';
export const NEW_TOKEN_PROMPT = '新设备令牌 (请复制并安全保存):';
export { CONFIG_HASH_MISSING } from '../config/config-draft';
export const revokeQuestion = (deviceId: string, role: string) => `撤销 ${deviceId} (${role}) 的令牌?`;

/** What the controller needs beyond the page: this browser's storage and clock. */
export interface NodesEnvironment {
  storage(): Storage | null;
  nowMs(): number;
}

const BROWSER: NodesEnvironment = { storage: () => usableStorage('localStorage'), nowMs: () => Date.now() };

export interface PendingConfirmation {
  text: string;
  /** Whether what it is about is still listed; it ends when not. */
  holds(): boolean;
  confirm(): Promise<void>;
}

/** A freshly rotated token, shown once; forgotten when its prompt closes. */
export interface IssuedToken {
  deviceId: string;
  role: string;
  token: string;
}

export interface DeviceRoleToken {
  role: string;
  scopes: string[];
  revoked: boolean;
}

const list = (value: unknown): Json[] => (Array.isArray(value) ? value.filter((v): v is Json => typeof v === 'object' && v !== null) : []);
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

/** The role tokens of a paired device as the pairing list reports them. */
export function roleTokensOf(device: Json): DeviceRoleToken[] {
  const tokens = list(device.tokens);
  if (tokens.length > 0) {
    return tokens.filter((t) => typeof t.role === 'string').map((t) => ({
      role: t.role as string,
      scopes: texts(t.scopes),
      revoked: typeof t.revokedAtMs === 'number',
    }));
  }
  return texts(device.roles).map((role) => ({ role, scopes: texts(device.scopes), revoked: false }));
}

// The configuration as stored: the raw text when it is a JSON object (what
// the file holds, so saving it back keeps every value), else the object.
function storedSnapshotOf(answer: unknown): ConfigSnapshot {
  const snapshot = readConfigSnapshot(answer);
  return { ...snapshot, config: parseJsonObject(snapshot.raw) ?? snapshot.config };
}

export class NodesController extends ViewController {
  nodes: Json[] = [];
  pendingPairings: Json[] = [];
  pairedDevices: Json[] = [];
  devicesLoading = false;
  devicesError: string | null = null;
  /** The configuration as the exec node bindings edit it; kept through reloads while unsaved. */
  readonly bindingsDraft = new ConfigDraft();
  /** Why the bindings were not loaded or saved: the refusal (by key where it is ours) or the gateway's text. */
  configError: ShownText | null = null;
  configSaving = false;
  confirmation: PendingConfirmation | null = null;
  issuedToken: IssuedToken | null = null;
  /** The outcome of the last device action (approve, reject, rotate, revoke). */
  actionError: string | null = null;
  readonly approvals: ExecApprovalsEditor;
  private nodesLoad: Promise<boolean> | null = null;
  private devicesLoad: Promise<void> | null = null;
  private devicesAgain: Promise<void> | null = null;

  constructor(host: ViewHost, private readonly environment: NodesEnvironment = BROWSER) {
    super(host);
    this.approvals = new ExecApprovalsEditor(host);
  }

  /** The tab's refresh: nodes, pairing list, configuration and exec approvals, each failing on its own. */
  async load(): Promise<void> {
    await Promise.all([this.loadNodes({ quiet: false }), this.loadDevices({ quiet: false }), this.loadConfig(), this.approvals.load()]);
  }

  /** The node list; a call while a load is in flight shares that load. */
  loadNodes({ quiet }: { quiet: boolean }): Promise<boolean> {
    this.nodesLoad ??= this.run(async (client) => {
      const answer = await nodeList(client);
      return () => { this.nodes = list(answer?.nodes); };
    }, { quiet }).finally(() => {
      this.nodesLoad = null;
    });
    return this.nodesLoad;
  }

  /**
   * The pairing list. A call while a load is in flight (a pairing event
   * answered after that load was) loads once more after it; calls meanwhile
   * share that one.
   */
  loadDevices({ quiet }: { quiet: boolean }): Promise<void> {
    if (this.devicesLoad) {
      this.devicesAgain ??= this.devicesLoad.then(() => {
        this.devicesAgain = null;
        return this.loadDevices({ quiet: true });
      });
      return this.devicesAgain;
    }
    const client = this.client();
    if (!client) return Promise.resolve();
    this.devicesLoad = (async () => {
      this.devicesLoading = true;
      if (!quiet) this.devicesError = null;
      this.host.requestUpdate();
      try {
        const answer = await devicePairList(client);
        this.pendingPairings = list(answer?.pending);
        this.pairedDevices = list(answer?.paired);
        if (this.confirmation && !this.confirmation.holds()) this.confirmation = null;
        this.devicesError = null;
      } catch (error) {
        this.devicesError = errorText(error);
      } finally {
        this.devicesLoading = false;
        this.devicesLoad = null;
        this.host.requestUpdate();
      }
    })();
    return this.devicesLoad;
  }

  protected override clearData(): void {
    this.nodes = [];
  }

  /** Another gateway: the bindings and approvals edited belong to the last one. Answers whether unsaved edits were dropped. */
  forgetGateway(): boolean {
    const unsaved = this.bindingsDraft.dirty;
    this.bindingsDraft.snapshot = null;
    this.bindingsDraft.discard();
    this.configError = null;
    this.confirmation = null;
    this.issuedToken = null;
    this.host.requestUpdate();
    return this.approvals.forgetGateway() || unsaved;
  }

  // ---- pairing requests and role tokens

  async approvePairing(requestId: string): Promise<void> {
    await this.deviceAction((client) => devicePairApprove(client, { requestId }));
  }

  askRejectPairing(requestId: string): void {
    this.ask(REJECT_PAIRING_QUESTION, () => this.pendingPairings.some((entry) => entry.requestId === requestId),
      () => this.deviceAction((client) => devicePairReject(client, { requestId })));
  }

  /** A new token for the role; shown once, and kept when it is this browser's own device. */
  async rotateToken(deviceId: string, role: string, scopes: string[]): Promise<void> {
    await this.deviceAction(async (client) => {
      const answer = await deviceTokenRotate(client, { deviceId, role, scopes });
      if (typeof answer?.token !== 'string' || answer.token === '') return;
      this.issuedToken = { deviceId, role: answer.role ?? role, token: answer.token };
      if (deviceId === storedDeviceId(this.environment.storage())) {
        storeDeviceAuthToken(this.environment.storage(), {
          deviceId,
          role: answer.role ?? role,
          token: answer.token,
          scopes: Array.isArray(answer.scopes) ? answer.scopes : scopes,
          nowMs: this.environment.nowMs(),
        });
      }
    });
  }

  askRevokeToken(deviceId: string, role: string): void {
    this.ask(revokeQuestion(deviceId, role), () => this.pairedDevices.some((entry) => entry.deviceId === deviceId), () => this.deviceAction(async (client) => {
      await deviceTokenRevoke(client, { deviceId, role });
      if (deviceId === storedDeviceId(this.environment.storage())) clearDeviceAuthToken(this.environment.storage(), deviceId, role);
    }));
  }

  closeIssuedToken(): void {
    this.issuedToken = null;
    this.host.requestUpdate();
  }

  async confirmPending(): Promise<void> {
    const pending = this.confirmation;
    this.confirmation = null;
    this.host.requestUpdate();
    await pending?.confirm();
  }

  /** A declined confirmation sends nothing. */
  cancelPending(): void {
    this.confirmation = null;
    this.host.requestUpdate();
  }

  private ask(text: string, holds: () => boolean, confirm: () => Promise<void>): void {
    this.confirmation = { text, holds, confirm };
    this.host.requestUpdate();
  }

  // Runs one device action, shows its failure, and reloads the pairing list.
  private async deviceAction(action: (client: NonNullable<ReturnType<ViewHost['gatewayClient']>>) => Promise<unknown>): Promise<void> {
    const client = this.client();
    if (!client) return;
    this.actionError = null;
    try {
      await action(client);
    } catch (error) {
      this.actionError = errorText(error);
    }
    this.host.requestUpdate();
    await this.loadDevices({ quiet: true });
  }

  // ---- exec node bindings

  async loadConfig(): Promise<void> {
    const client = this.client();
    if (!client) return;
    try {
      this.bindingsDraft.take(storedSnapshotOf(await configGet(client)));
      this.configError = null;
    } catch (error) {
      this.configError = errorText(error);
    }
    this.host.requestUpdate();
  }

  /** The bindings as edited; null while the configuration is not loaded (or is no JSON object). */
  bindings() {
    const config = this.bindingsDraft.working;
    return isJsonObject(config) ? execBindingsOf(config) : null;
  }

  setExecBinding(agentId: string | null, node: string | null): void {
    const config = this.bindingsDraft.working;
    if (!isJsonObject(config)) return;
    this.bindingsDraft.replace(withExecBinding(config, agentId, node));
    this.host.requestUpdate();
  }

  bindingsDirty(): boolean {
    return this.bindingsDraft.dirty;
  }

  /** Saves the bindings as the whole configuration with the hash the edits started from, then reloads it. */
  async saveBindings(): Promise<void> {
    const client = this.client();
    if (!client || this.bindingsDraft.working === null || this.configSaving) return;
    this.configSaving = true;
    this.host.requestUpdate();
    this.configError = await saveConfigDraft(client, this.bindingsDraft, () => this.loadConfig());
    this.configSaving = false;
    this.host.requestUpdate();
  }

  /** Drops the unsaved bindings and loads the configuration again. */
  discardBindings(): Promise<void> {
    this.bindingsDraft.discard();
    return this.loadConfig();
  }
}
