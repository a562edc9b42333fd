// The skills view's state and loads: the skill report, enabling, API keys,
// installing missing dependencies, and the details shown.
import { skillsInstall, skillsStatus, skillsUpdate } from '../../gateway/methods';
import { ownText, type ShownText } from '../../i18n/i18n';
import { asText } from '../json-values';
import { ViewController, errorText } from '../view-controller';
import type { SkillFilter } from './skill-groups';

type Json = Record<string, unknown>;

export const SKILL_INSTALL_TIMEOUT_MS = 120_000;

export const skillKeyOf = (skill: Json): string =>
  typeof skill.skillKey === 'string' && skill.skillKey !== '' ? skill.skillKey : String(skill.name ?? '');

/** The outcome shown beside one skill after an action. */
export interface SkillMessage {
  kind: 'success' | 'error';
  text: ShownText;
}

const success = (text: ShownText): SkillMessage => ({ kind: 'success', text });

export class SkillsController extends ViewController {
  report: Json | null = null;
  filter: SkillFilter = { text: '', state: 'all' };
  /** Skill keys whose details are open. */
  readonly expanded = new Set<string>();
  /** API keys as typed, by skill key; forgotten once saved. */
  readonly apiKeyDrafts = new Map<string, string>();
  /** Skill keys that the user chose to install even when the gateway flags it unsafe. */
  readonly forceUnsafe = new Set<string>();
  /** The skill key with an action under way. */
  busy: string | null = null;
  readonly messages = new Map<string, SkillMessage>();

  get skills(): Json[] {
    const skills = this.report?.skills;
    return Array.isArray(skills) ? (skills as Json[]) : [];
  }

  load(): Promise<boolean> {
    return this.run(async (client) => {
      const answer = await skillsStatus(client, {});
      return () => { this.report = answer ?? null; };
    });
  }

  protected override clearData(): void {
    this.report = null;
  }

  /** Another gateway: API keys typed for the last one's skills go. Answers whether any were unsaved. */
  forgetGateway(): boolean {
    const unsaved = [...this.apiKeyDrafts.values()].some((key) => key.trim() !== '');
    this.apiKeyDrafts.clear();
    this.forceUnsafe.clear();
    this.messages.clear();
    this.host.requestUpdate();
    return unsaved;
  }

  setFilter(change: Partial<SkillFilter>): void {
    this.filter = { ...this.filter, ...change };
    this.host.requestUpdate();
  }

  toggleDetails(skillKey: string): void {
    if (!this.expanded.delete(skillKey)) this.expanded.add(skillKey);
    this.host.requestUpdate();
  }

  setApiKeyDraft(skillKey: string, apiKey: string): void {
    this.apiKeyDrafts.set(skillKey, apiKey);
    this.host.requestUpdate();
  }

  setForceUnsafe(skillKey: string, on: boolean): void {
    if (on) this.forceUnsafe.add(skillKey);
    else this.forceUnsafe.delete(skillKey);
    this.host.requestUpdate();
  }

  setEnabled(skillKey: string, enabled: boolean): Promise<void> {
    return this.skillAction(skillKey, async (client) => {
      await skillsUpdate(client, { skillKey, enabled });
      return success(ownText(enabled ? 'skills.outcome.enabled' : 'skills.outcome.disabled'));
    });
  }

  saveApiKey(skillKey: string): Promise<void> {
    const typed = this.apiKeyDrafts.get(skillKey) ?? '';
    const apiKey = typed.trim();
    return this.skillAction(skillKey, async (client) => {
      await skillsUpdate(client, { skillKey, apiKey });
      // A key typed on while the save was in flight stays to be saved.
      if (this.apiKeyDrafts.get(skillKey) === typed) this.apiKeyDrafts.delete(skillKey);
      return success(ownText('skills.outcome.apiKeySaved'));
    });
  }

  /** Installs a missing dependency with the gateway's installer `installId`. */
  install(skillKey: string, name: string, installId: string): Promise<void> {
    return this.skillAction(skillKey, async (client) => {
      const answer = await skillsInstall(client, {
        name,
        installId,
        dangerouslyForceUnsafeInstall: this.forceUnsafe.has(skillKey),
        timeoutMs: SKILL_INSTALL_TIMEOUT_MS,
      });
      const message = asText(answer?.message) || null;
      if (answer?.ok === false) return { kind: 'error', text: message ?? ownText('skills.outcome.installFailed') };
      return success(message ?? ownText('skills.outcome.installed'));
    });
  }

  // One action at a time; its outcome shows beside the skill and the report is reloaded.
  private async skillAction(skillKey: string, action: (client: NonNullable<ReturnType<SkillsController['client']>>) => Promise<SkillMessage>): Promise<void> {
    const client = this.client();
    if (!client || this.busy !== null) return;
    this.busy = skillKey;
    this.messages.delete(skillKey);
    this.host.requestUpdate();
    try {
      this.messages.set(skillKey, await action(client));
    } catch (error) {
      this.messages.set(skillKey, { kind: 'error', text: errorText(error) });
    } finally {
      this.busy = null;
      this.host.requestUpdate();
    }
    await this.load();
  }
}
