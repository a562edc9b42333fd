// A working copy of the gateway's configuration as a view edits it: the
// document (real secrets included), the hash of the snapshot the edits
// started from, and the checks a save must pass. The configuration editor,
// the agents view and the nodes view's exec bindings each hold one and save
// it whole through config.set {raw, baseHash}.
//
// The base hash stays that of the snapshot the edits started from until they
// are saved or discarded: a reload meanwhile (a tab switch, a reconnect)
// must not hand the edits a newer hash, or a save would silently overwrite
// what another client changed instead of being refused by the gateway.
import type { GatewayRequester } from '../../gateway/client';
import { configApply, configSet } from '../../gateway/methods';
import { ownText, type ShownText } from '../../i18n/i18n';
import { errorText } from '../view-controller';
import type { ConfigSnapshot } from './config-snapshot';
import { isJsonObject, pathKey, withValueAt, type JsonPath } from './json-path';
import { NO_NUMBER_TEXTS, jsonTextKeepingNumbers, numberTextsOf, type NumberTexts } from './json-numbers';
import { REDACTED, maskTextPaths, maskedSecretPath } from './masking';
import { isSensitivePath } from './sensitive-path';
import type { UiHints } from './ui-hints';

export const CONFIG_HASH_MISSING = '配置哈希缺失；请重新加载后重试。';

export const maskLeftText = (path: string) => ownText('config.maskLeft', { path, mask: REDACTED });

/** How far a draft was edited and discarded when a save sent it. */
export interface SentMark {
  edits: number;
  discards: number;
}

export class ConfigDraft {
  /** The last snapshot the gateway answered (file path, validity, issues). */
  snapshot: ConfigSnapshot | null = null;
  /** The document as edited; null before a load or when the file is no JSON object. */
  working: unknown = null;
  /** The hash a save sends: that of the snapshot the working copy started from. */
  baseHash: string | null = null;
  dirty = false;
  /** Numbers as the text the working copy came from wrote them, so a save keeps those the user did not change. */
  numberTexts: NumberTexts = NO_NUMBER_TEXTS;
  /** Counts the edits, so a save can tell whether the user went on editing while it was in flight. */
  edits = 0;
  // A save succeeded while later edits were made: they build on the saved
  // file, whose hash the next snapshot brings when the answer gave none.
  private rebaseOnTake = false;
  // Bumped by a discard: a save's answer still to come is about dropped edits.
  private discards = 0;

  /** Takes a snapshot; the working copy and its base follow it only while nothing is unsaved. Answers whether they did. */
  take(snapshot: ConfigSnapshot): boolean {
    this.snapshot = snapshot;
    if (this.rebaseOnTake) {
      this.rebaseOnTake = false;
      this.baseHash = snapshot.hash;
    }
    if (this.dirty) return false;
    this.working = snapshot.config;
    this.numberTexts = numberTextsOf(snapshot.raw);
    this.baseHash = snapshot.hash;
    return true;
  }

  /** The working copy with the value at `path` replaced (undefined removes it). */
  set(path: JsonPath, value: unknown): void {
    this.working = withValueAt(this.working ?? {}, path, value);
    this.touch();
  }

  /**
   * The working copy replaced whole: by the parse of `text` (a raw text), whose
   * numbers are then written as it writes them; else the numbers keep their texts.
   */
  replace(document: unknown, text?: string): void {
    this.working = document;
    if (text !== undefined) this.numberTexts = numberTextsOf(text);
    this.touch();
  }

  /** Marks an edit (also one the working copy does not hold yet, such as raw text that does not parse). */
  touch(): void {
    this.dirty = true;
    this.edits += 1;
  }

  /** Where the draft stands as a save sends it. */
  mark(): SentMark {
    return { edits: this.edits, discards: this.discards };
  }

  /**
   * The file now holds what was sent at `sent`; a discard since leaves the draft alone.
   * Edits made since stay unsaved, based on the saved file: on `savedHash`
   * when the answer gave it, else on the hash of the next snapshot taken.
   */
  settle(sent: SentMark, savedHash: string | null): void {
    if (sent.discards !== this.discards) return;
    if (this.edits === sent.edits) {
      this.dirty = false;
      return;
    }
    this.dirty = true;
    this.rebaseOnTake = savedHash === null;
    if (savedHash !== null) this.baseHash = savedHash;
  }

  /** Drops the edits: the working copy is the last snapshot again, and the next one taken replaces it. */
  discard(): void {
    this.discards += 1;
    this.dirty = false;
    this.rebaseOnTake = false;
    this.working = this.snapshot?.config ?? null;
    this.numberTexts = numberTextsOf(this.snapshot?.raw ?? null);
    this.baseHash = this.snapshot?.hash ?? null;
  }

  /**
   * Why the working copy may not be sent now (no base hash, the mask text
   * where the user did not type it); null when it may. The mask text the
   * file already holds where no secret belongs was typed there before and
   * saved: sending it again changes nothing.
   */
  refusal(typed: ReadonlySet<string> = new Set(), hints: UiHints = {}): ShownText | null {
    if (!this.baseHash) return CONFIG_HASH_MISSING;
    const kept = maskTextPaths(this.snapshot?.config).filter((path) => !isSensitivePath(path, hints)).map(pathKey);
    const masked = maskedSecretPath(this.working, new Set([...typed, ...kept]));
    return masked === null ? null : maskLeftText(masked);
  }

  /** The working copy as the file's text. */
  text(): string {
    return `${jsonTextKeepingNumbers(this.working ?? {}, this.numberTexts)}\n`;
  }
}

/**
 * Sends the working copy with its base hash: config.set, or config.apply for
 * `applyFor`'s session. The caller checks `refusal()` first; a gateway's
 * refusal rejects and leaves the draft as it was. On success the draft is
 * clean, so the caller's reload takes the saved file and its hash, unless
 * the user edited it while the save was in flight: those edits stay unsaved.
 */
export async function sendConfigDraft(client: GatewayRequester, draft: ConfigDraft, applyFor?: { sessionKey: string }): Promise<void> {
  const raw = draft.text();
  const baseHash = draft.baseHash ?? '';
  const sent = draft.mark();
  const answer: unknown = applyFor
    ? await configApply(client, { raw, baseHash, sessionKey: applyFor.sessionKey })
    : await configSet(client, { raw, baseHash });
  const hash = isJsonObject(answer) && typeof answer.hash === 'string' && answer.hash !== '' ? answer.hash : null;
  draft.settle(sent, hash);
}

/**
 * A view's save of its draft: the checks, the send, then `reload`. Answers
 * the text the view shows (the refusal, the gateway's error or the reload's),
 * or null once the saved file is loaded again.
 */
export async function saveConfigDraft(client: GatewayRequester, draft: ConfigDraft, reload: () => Promise<void>): Promise<ShownText | null> {
  const refusal = draft.refusal();
  if (refusal) return refusal;
  try {
    await sendConfigDraft(client, draft);
    await reload();
    return null;
  } catch (error) {
    return errorText(error);
  }
}
