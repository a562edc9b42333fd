// The configuration editor's state: the schema, the working copy the user
// edits (dirty until saved, with the hash of the snapshot it started from)
// and its raw text. One controller serves every configuration tab;
// `load(scope)` switches the section set. A refused save keeps the working
// copy, so nothing typed is lost when another client changed the file
// meanwhile.
import { configGet, configOpenFile, configSchema } from '../../gateway/methods';
import { ownText, type ShownText } from '../../i18n/i18n';
import { DiscardQuestion } from '../discard-question';
import { ViewController, type ViewHost } from '../view-controller';
import { CONFIG_EDITOR_SCOPES, type ConfigEditorScope } from './config-scopes';
import { ConfigDraft, sendConfigDraft } from './config-draft';
import { readConfigSchema, readConfigSnapshot, type ConfigSchemaInfo, type ConfigSnapshot } from './config-snapshot';
import { isJsonObject, pathKey, type JsonPath } from './json-path';
import { countMasks, maskDocument, unmaskDocument, type MaskRule } from './masking';
import { jsonTextKeepingNumbers } from './json-numbers';
import { parseJsonInput } from './schema-form';
import { isSensitivePath } from './sensitive-path';

const REVEAL_ALL = '*';

export type ConfigEditorMode = 'form' | 'raw';

/** What the editor needs of the page besides a client: the session changes are applied for (the last active one). */
export interface ConfigViewHost extends ViewHost {
  readonly applySessionKey: string;
}

// A working copy and the masked document the raw text showed of it.
interface RawBasis {
  basis: unknown;
  shown: unknown;
}

// The raw text as typed since the working copy last changed otherwise. Its
// masks are put back by the last text whose every mask found its own entry,
// so that a run of small edits is followed step by step; else by the last
// such text that had lost no mask either (a block cut and pasted elsewhere);
// else by the text as first built (an edit undone, whatever the keystrokes
// in between parsed to): whichever of them leaves the fewest masks.
interface TypedRaw {
  text: string;
  last: RawBasis;
  whole: RawBasis;
  first: RawBasis;
}

export class ConfigController extends ViewController {
  scope: ConfigEditorScope = CONFIG_EDITOR_SCOPES.config!;
  schemaInfo: ConfigSchemaInfo = { schema: null, uiHints: {}, version: null };
  readonly draft = new ConfigDraft();
  mode: ConfigEditorMode = 'form';
  /** The raw text's parse error; while set, the text is kept as typed. */
  rawError: ShownText | null = null;
  search = '';
  /** Per field path, why the field refused the text typed into it. */
  fieldErrors: Record<string, ShownText> = {};
  /** Per field path, the refused text, which the field shows until it is mended or the edits go. */
  refusedTexts: Record<string, string> = {};
  busy: 'save' | 'apply' | null = null;
  private typedRaw: TypedRaw | null = null;
  private revealed = new Set<string>();
  // Paths (dotted) of texts the user typed in the form since the last load:
  // those are no masks, so their fields stay editable while typed into.
  private readonly typed = new Set<string>();
  private readonly revisions = new Map<string, number>();

  /** Asks before a reload drops unsaved edits. */
  readonly question: DiscardQuestion;

  constructor(protected override readonly host: ConfigViewHost) {
    super(host);
    this.question = new DiscardQuestion(host);
  }

  /** The last snapshot the gateway answered. */
  get snapshot(): ConfigSnapshot | null {
    return this.draft.snapshot;
  }

  /** The document as edited, real secrets included; null before a load or when the file is no JSON object. */
  get working(): unknown {
    return this.draft.working;
  }

  get dirty(): boolean {
    return this.draft.dirty;
  }

  get maskRule(): MaskRule {
    return { hints: this.schemaInfo.uiHints, revealed: this.revealed };
  }

  /** Paths (dotted) of texts typed in the form since the last load. */
  get typedPaths(): ReadonlySet<string> {
    return this.typed;
  }

  get revealedAll(): boolean {
    return this.revealed.has(REVEAL_ALL);
  }

  /**
   * The raw text as shown: the working copy with secrets masked unless
   * revealed, or the text being typed. A file that is no JSON object cannot
   * be masked field by field: its text shows only once every secret is
   * revealed.
   */
  get rawText(): string {
    if (this.typedRaw) return this.typedRaw.text;
    const { working, snapshot } = this.draft;
    if (working === null && snapshot?.raw) return this.revealedAll ? snapshot.raw : '';
    return `${jsonTextKeepingNumbers(maskDocument(working ?? {}, this.maskRule), this.draft.numberTexts)}\n`;
  }

  /** Bumped when a section's field errors or revealed secrets change (its value has its own identity). */
  revisionOf(section: string): number {
    return this.revisions.get(section) ?? 0;
  }

  /** The schema, then the configuration, for `scope`'s section set. */
  load(scope: ConfigEditorScope = this.scope): Promise<boolean> {
    this.scope = scope;
    return this.run(async (client) => {
      const schemaInfo = readConfigSchema(await configSchema(client));
      const snapshot = readConfigSnapshot(await configGet(client));
      return () => {
        this.schemaInfo = schemaInfo;
        if (this.draft.take(snapshot)) {
          this.clearFieldErrors();
          this.typed.clear();
          this.workingChanged();
        }
      };
    });
  }

  /** The user's reload: drops unsaved edits once confirmed. */
  reload(): Promise<void> {
    return this.question.ask(this.dirty, () => this.discard());
  }

  // A refresh never throws away edits; `discard()` does.
  discard(): Promise<boolean> {
    this.draft.discard();
    this.clearFieldErrors();
    this.typed.clear();
    this.workingChanged();
    return this.load();
  }

  /** True while raw text that does not parse holds the form: an edit there would drop the text. */
  get formHeld(): boolean {
    return this.rawError !== null;
  }

  setField(path: JsonPath, value: unknown): void {
    // Its section renders again, so the field shows the value held.
    if (this.formHeld) {
      this.bump(path);
      return;
    }
    this.draft.set(path, value);
    this.markTyped(path, value);
    // Fields at and below `path` show the new value now (a list item removed takes its error along).
    const key = pathKey(path);
    for (const at of Object.keys(this.fieldErrors)) {
      if (at === key || at.startsWith(`${key}.`)) {
        delete this.fieldErrors[at];
        delete this.refusedTexts[at];
      }
    }
    this.bump(path);
    this.workingChanged();
  }

  /**
   * Text a field cannot take: the working copy keeps its value, the field
   * keeps the text with `error`, and no save goes out until it is mended.
   * The text is an unsaved edit of its own.
   */
  refuseField(path: JsonPath, error: ShownText, typed: string): void {
    // Its section renders again, so the field shows the value held.
    if (this.formHeld) {
      this.bump(path);
      return;
    }
    const key = pathKey(path);
    this.fieldErrors[key] = error;
    this.refusedTexts[key] = typed;
    this.draft.touch();
    this.bump(path);
  }

  toggleReveal(path: JsonPath): void {
    const key = pathKey(path);
    if (!this.revealed.delete(key)) this.revealed.add(key);
    this.remask();
    this.bump(path);
  }

  toggleRevealAll(): void {
    if (this.rawError) return;
    if (!this.revealed.delete(REVEAL_ALL)) this.revealed.add(REVEAL_ALL);
    this.remask();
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
    this.host.requestUpdate();
  }

  /**
   * A raw edit: kept as typed, and taken into the working copy once it
   * parses, each mask put back to the value it stood for in the text as
   * built or as last fully restored (never to what a keystroke that left a
   * mask unresolved put in the working copy).
   */
  setRawText(text: string): void {
    const { last, whole, first } = this.typedRaw ?? this.rawStart();
    this.typedRaw = { text, last, whole, first };
    const parsed = parseJsonInput(text);
    if ('error' in parsed) this.rawError = parsed.error;
    else if (!isJsonObject(parsed.value)) {
      this.rawError = ownText('config.rawNotObject');
    } else {
      this.rawError = null;
      // Values may have moved to other paths: none counts as typed in the form any more.
      this.typed.clear();
      // The whole document is the text as shown: no field keeps text of its own.
      this.clearFieldErrors();
      // One basis puts back every mask it can, never a mix: two bases may
      // each pair an entry differently, and a mix could give one secret to two.
      const restored = [last, whole, first].map((from) => unmaskDocument(parsed.value, from.basis, from.shown))
        .reduce((best, other) => (countMasks(other) < countMasks(best) ? other : best));
      this.draft.replace(restored, text);
      if (countMasks(restored) === 0) {
        const now = { basis: restored, shown: parsed.value };
        this.typedRaw = { text, last: now, whole: countMasks(parsed.value) === countMasks(whole.shown) ? now : whole, first };
      }
    }
    this.draft.touch();
    this.host.requestUpdate();
  }

  // The bases of a raw text built from the working copy as it is now.
  private rawStart(): Omit<TypedRaw, 'text'> {
    const start = { basis: this.draft.working, shown: maskDocument(this.draft.working ?? {}, this.maskRule) };
    return { last: start, whole: start, first: start };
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

  // Sends the working copy's text with its base hash, then reloads. Without
  // a hash, with raw text that does not parse or with a mask left where a
  // secret belongs nothing is sent.
  private async commit(kind: 'save' | 'apply'): Promise<boolean> {
    const client = this.client();
    if (!client || this.busy || this.loading) return false;
    const refusal = (this.mode === 'raw' ? this.rawError : null) ?? this.fieldRefusal()
      ?? this.draft.refusal(this.typedPlainTexts(), this.schemaInfo.uiHints);
    if (refusal) {
      this.error = refusal;
      this.host.requestUpdate();
      return false;
    }
    this.busy = kind;
    this.error = null;
    this.host.requestUpdate();
    try {
      await sendConfigDraft(client, this.draft, kind === 'apply' ? { sessionKey: this.host.applySessionKey } : undefined);
    } catch (error) {
      this.fail(error);
      return false;
    } finally {
      this.busy = null;
      this.host.requestUpdate();
    }
    return this.load();
  }

  // A field showing an error shows text the working copy does not hold: a
  // save would store something other than the screen.
  private fieldRefusal(): ShownText | null {
    const [path] = Object.keys(this.fieldErrors);
    return path === undefined ? null : ownText('config.fieldRefused', { path });
  }

  // Their sections render again, so each field shows the working copy's value.
  private clearFieldErrors(): void {
    const paths = Object.keys(this.refusedTexts);
    this.fieldErrors = {};
    this.refusedTexts = {};
    for (const key of paths) this.bump(key.split('.'));
  }

  // A text typed at `path` is the user's own. Anything else set there (a
  // list with an item removed, a JSON value) may move texts to other paths,
  // so the marks at and below it go: a moved text shows masked, never a
  // gateway secret in an editable field.
  private markTyped(path: JsonPath, value: unknown): void {
    const key = pathKey(path);
    for (const mark of [...this.typed]) {
      if (mark === key || mark.startsWith(`${key}.`)) this.typed.delete(mark);
    }
    if (typeof value === 'string') this.typed.add(key);
  }

  // Where the mask text may be sent as typed: a text the user typed where no
  // secret belongs. At a secret the mask is never what the user means.
  private typedPlainTexts(): Set<string> {
    return new Set([...this.typed].filter((key) => !isSensitivePath(key.split('.'), this.schemaInfo.uiHints)));
  }

  // The working copy changed other than by the raw text (a load, a discard,
  // another gateway): the raw text is its text again. Form edits never get
  // here while a broken raw text is typed: they are held.
  private workingChanged(): void {
    this.typedRaw = null;
    this.rawError = null;
  }

  // The masks changed: the raw text is built again, unless it is being typed
  // and does not parse yet.
  private remask(): void {
    if (!this.rawError) this.typedRaw = null;
  }

  private bump(path: JsonPath): void {
    const section = String(path[0] ?? '');
    this.revisions.set(section, this.revisionOf(section) + 1);
    this.host.requestUpdate();
  }

  /**
   * Another gateway: its file is not the one edited, nor its secrets those
   * revealed. Answers whether unsaved edits were dropped.
   */
  forgetGateway(): boolean {
    const unsaved = this.dirty;
    this.question.cancel();
    this.revealed.clear();
    this.clearFieldErrors();
    this.error = null;
    this.clearData();
    this.host.requestUpdate();
    return unsaved;
  }

  protected override clearData(): void {
    this.draft.snapshot = null;
    this.draft.discard();
    this.typed.clear();
    this.workingChanged();
  }
}
