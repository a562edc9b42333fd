// The configuration editor's state: the schema, the last snapshot with its
// hash, and the working copy the user edits (dirty until saved). One
// controller serves every configuration tab; `load(scope)` switches the
// section set. A refused save keeps the working copy, so nothing typed is
// lost when another client changed the file meanwhile.
import { configApply, configGet, configOpenFile, configSchema, configSet } from '../../gateway/methods';
import { ViewController, type ViewHost } from '../view-controller';
import { CONFIG_EDITOR_SCOPES, type ConfigEditorScope } from './config-scopes';
import { readConfigSchema, readConfigSnapshot, type ConfigSchemaInfo, type ConfigSnapshot } from './config-snapshot';
import { isJsonObject, pathKey, withValueAt, type JsonPath } from './json-path';
import { maskDocument, unmaskDocument, type MaskRule } from './masking';
import { parseJsonInput } from './schema-form';

export const CONFIG_HASH_MISSING = '配置哈希缺失；请重新加载后重试。';
const REVEAL_ALL = '*';

export type ConfigEditorMode = 'form' | 'raw';

/** What the editor needs of the page besides a client: the session changes are applied for (the last active one). */
export interface ConfigViewHost extends ViewHost {
  readonly applySessionKey: string;
}

export class ConfigController extends ViewController {
  scope: ConfigEditorScope = CONFIG_EDITOR_SCOPES.config!;
  schemaInfo: ConfigSchemaInfo = { schema: null, uiHints: {}, version: null };
  snapshot: ConfigSnapshot | null = null;
  /** The document as edited, real secrets included; null before a load or when the file is no JSON object. */
  working: unknown = null;
  dirty = false;
  mode: ConfigEditorMode = 'form';
  /** The raw text as shown (secrets masked unless revealed) and its parse error. */
  rawText = '';
  rawError: string | null = null;
  search = '';
  /** Per field path, the text of an input the field refused. */
  fieldErrors: Record<string, string> = {};
  busy: 'save' | 'apply' | null = null;
  private revealed = new Set<string>();
  private readonly revisions = new Map<string, number>();

  constructor(protected override readonly host: ConfigViewHost) {
    super(host);
  }

  get maskRule(): MaskRule {
    return { hints: this.schemaInfo.uiHints, revealed: this.revealed };
  }

  get revealedAll(): boolean {
    return this.revealed.has(REVEAL_ALL);
  }

  /** Bumped when a section's field errors or revealed secrets change (its value has its own identity). */
  revisionOf(section: string): number {
    return this.revisions.get(section) ?? 0;
  }

  /** The schema, then the configuration, for `scope`'s section set. */
  load(scope: ConfigEditorScope = this.scope): Promise<boolean> {
    this.scope = scope;
    return this.run(async (client) => {
      this.schemaInfo = readConfigSchema(await configSchema(client));
      this.takeSnapshot(readConfigSnapshot(await configGet(client)));
    });
  }

  // A refresh never throws away edits; `discard()` does.
  private takeSnapshot(snapshot: ConfigSnapshot): void {
    this.snapshot = snapshot;
    if (this.dirty) return;
    this.working = snapshot.config;
    this.fieldErrors = {};
    this.refreshRawText();
  }

  discard(): Promise<boolean> {
    this.dirty = false;
    this.rawError = null;
    return this.load();
  }

  setField(path: JsonPath, value: unknown): void {
    this.working = withValueAt(this.working ?? {}, path, value);
    this.dirty = true;
    this.setFieldError(path, null);
  }

  setFieldError(path: JsonPath, text: string | null): void {
    const key = pathKey(path);
    if (text === null) delete this.fieldErrors[key];
    else this.fieldErrors[key] = text;
    this.bump(path);
  }

  toggleReveal(path: JsonPath): void {
    const key = pathKey(path);
    if (!this.revealed.delete(key)) this.revealed.add(key);
    this.bump(path);
  }

  toggleRevealAll(): void {
    if (this.rawError) return;
    if (!this.revealed.delete(REVEAL_ALL)) this.revealed.add(REVEAL_ALL);
    this.refreshRawText();
    this.host.requestUpdate();
  }

  setSearch(query: string): void {
    this.search = query;
    this.host.requestUpdate();
  }

  /** Leaving the raw mode needs a text that parses. */
  setMode(mode: ConfigEditorMode): void {
    if (mode === this.mode || (mode === 'form' && this.rawError)) return;
    this.mode = mode;
    this.refreshRawText();
    this.host.requestUpdate();
  }

  /** A raw edit: kept as typed, and taken into the working copy (secrets restored) once it parses. */
  setRawText(text: string): void {
    this.rawText = text;
    const parsed = parseJsonInput(text);
    if ('error' in parsed) this.rawError = parsed.error;
    else if (!isJsonObject(parsed.value)) {
      this.rawError = 'The configuration must be a JSON object';
    } else {
      this.rawError = null;
      this.working = unmaskDocument(parsed.value, this.working);
    }
    this.dirty = true;
    this.host.requestUpdate();
  }

  save(): Promise<boolean> {
    return this.commit('save');
  }

  apply(): Promise<boolean> {
    return this.commit('apply');
  }

  async openFile(): Promise<void> {
    const client = this.client();
    if (!client) return;
    try {
      await configOpenFile(client);
    } catch (error) {
      this.fail(error);
    }
  }

  // Sends the working copy's text with the loaded hash, then reloads. Without
  // a hash or with raw text that does not parse nothing is sent.
  private async commit(kind: 'save' | 'apply'): Promise<boolean> {
    const client = this.client();
    if (!client || this.busy || this.loading) return false;
    const baseHash = this.snapshot?.hash;
    const refusal = !baseHash ? CONFIG_HASH_MISSING : this.mode === 'raw' ? this.rawError : null;
    if (refusal || !baseHash) {
      this.error = refusal;
      this.host.requestUpdate();
      return false;
    }
    const raw = `${JSON.stringify(this.working ?? {}, null, 2)}\n`;
    this.busy = kind;
    this.error = null;
    this.host.requestUpdate();
    try {
      if (kind === 'save') await configSet(client, { raw, baseHash });
      else await configApply(client, { raw, baseHash, sessionKey: this.host.applySessionKey });
    } catch (error) {
      this.fail(error);
      return false;
    } finally {
      this.busy = null;
      this.host.requestUpdate();
    }
    this.dirty = false;
    return this.load();
  }

  // A file that is no JSON object cannot be masked field by field: its text
  // shows only once every secret is revealed.
  private refreshRawText(): void {
    if (this.rawError) return;
    if (this.working === null && this.snapshot?.raw) this.rawText = this.revealedAll ? this.snapshot.raw : '';
    else this.rawText = `${JSON.stringify(maskDocument(this.working ?? {}, this.maskRule), null, 2)}\n`;
  }

  private bump(path: JsonPath): void {
    const section = String(path[0] ?? '');
    this.revisions.set(section, this.revisionOf(section) + 1);
    this.host.requestUpdate();
  }

  protected override clearData(): void {
    this.snapshot = null;
    this.working = null;
    this.dirty = false;
  }
}
