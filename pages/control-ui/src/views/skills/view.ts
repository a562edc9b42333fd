// The skills view: the skill report grouped by source, with filters,
// enabling, API keys, installers for missing dependencies and details.
import { html, nothing } from 'lit';
import { shownText, t } from '../../i18n/i18n';
import { maskHostedKey } from '../../panels/ai/api-key-mask';
import { renderDangerCallout } from '../../ui/callout';
import { renderEmptyState } from '../../ui/empty-state';
import { skillKeyOf, type SkillsController } from './controller';
import { groupSkills, missingOf, skillStateOf, type SkillGroupId, type SkillStateFilter } from './skill-groups';
import { stateOption } from '../../ui/state-option';
import { keyedList } from '../../ui/keyed-list';
import { rowErrorItem } from '../../ui/row-guard';

type Json = Record<string, unknown>;

const STATE_FILTERS: readonly SkillStateFilter[] = ['all', 'ready', 'missing', 'disabled'];
const stateLabel = (state: SkillStateFilter) => t(`skills.states.${state}`);
const GROUP_LABEL_KEYS: Record<SkillGroupId, string> = {
  workspace: 'skills.groups.workspace',
  'built-in': 'skills.groups.builtIn',
  installed: 'skills.groups.installed',
  extra: 'skills.groups.extra',
  other: 'skills.groups.other',
};

const installersOf = (skill: Json): Json[] => (Array.isArray(skill.install) ? (skill.install as Json[]) : []);

function renderDetails(skill: Json) {
  const requirements = (skill.requirements ?? {}) as Json;
  return html`<dl class="skill__details">
    ${skill.filePath ? html`<dt>${t('skills.detail.file')}</dt><dd class="mono">${String(skill.filePath)}</dd>` : nothing}
    ${skill.homepage ? html`<dt>${t('skills.detail.homepage')}</dt><dd>${String(skill.homepage)}</dd>` : nothing}
    ${skill.primaryEnv ? html`<dt>${t('skills.detail.environment')}</dt><dd class="mono">${String(skill.primaryEnv)}</dd>` : nothing}
    <dt>${t('skills.detail.requirements')}</dt><dd class="mono">${JSON.stringify(requirements)}</dd>
    ${missingOf(skill).length > 0 ? html`<dt>${t('skills.detail.missing')}</dt><dd class="mono">${missingOf(skill).join(', ')}</dd>` : nothing}
  </dl>`;
}

function renderApiKey(controller: SkillsController, skill: Json, key: string) {
  if (!skill.primaryEnv && skill.apiKey === undefined) return nothing;
  const masked = maskHostedKey(skill.apiKey);
  return html`<form class="skill__api-key" @submit=${(event: Event) => {
    event.preventDefault();
    void controller.saveApiKey(key);
  }}>
    <span class="muted">${t('skills.apiKey')}${masked ? html` <span class="mono">${masked}</span>` : nothing}</span>
    <input type="password" autocomplete="off" aria-label=${t('skills.apiKey')} .value=${controller.apiKeyDrafts.get(key) ?? ''}
      @input=${(event: Event) => controller.setApiKeyDraft(key, (event.target as HTMLInputElement).value)} />
    <button type="submit" class="btn" ?disabled=${controller.busy !== null || !(controller.apiKeyDrafts.get(key) ?? '').trim()}>${t('common.save')}</button>
  </form>`;
}

function renderInstall(controller: SkillsController, skill: Json, key: string) {
  const installers = installersOf(skill);
  if (installers.length === 0 || missingOf(skill).length === 0) return nothing;
  return html`<div class="skill__install">
    ${installers.map((installer) => html`<button type="button" class="btn" data-action="install" data-install=${String(installer.id ?? '')}
      ?disabled=${controller.busy !== null} @click=${() => void controller.install(key, String(skill.name ?? key), String(installer.id ?? ''))}>
      ${controller.busy === key ? t('skills.installing') : typeof installer.label === 'string' ? installer.label : t('skills.install', { id: String(installer.id ?? '') })}</button>`)}
    <label class="muted"><input type="checkbox" .checked=${controller.forceUnsafe.has(key)}
      @change=${(event: Event) => controller.setForceUnsafe(key, (event.target as HTMLInputElement).checked)} />${t('skills.forceInstall')}</label>
  </div>`;
}

function renderSkill(controller: SkillsController, skill: Json) {
  const key = skillKeyOf(skill);
  const state = skillStateOf(skill);
  const message = controller.messages.get(key);
  return html`<li class="skill skill--${state}" data-skill=${key}>
    <div class="skill__head">
      <span class="skill__emoji">${typeof skill.emoji === 'string' ? skill.emoji : ''}</span>
      <strong>${String(skill.name ?? key)}</strong>
      <span class="pill ${state === 'missing' ? 'pill--danger' : ''}">${stateLabel(state)}</span>
      <span class="skill__description muted">${typeof skill.description === 'string' ? skill.description : ''}</span>
      <button type="button" class="btn" data-action="toggle" ?disabled=${controller.busy !== null}
        @click=${() => void controller.setEnabled(key, skill.disabled === true)}>${skill.disabled === true ? t('skills.enable') : t('skills.disable')}</button>
      <button type="button" class="btn" data-action="details" @click=${() => controller.toggleDetails(key)}>${t('skills.details')}</button>
    </div>
    ${message ? html`<p class="callout ${message.kind === 'error' ? 'callout--danger' : ''}">${shownText(message.text)}</p>` : nothing}
    ${renderInstall(controller, skill, key)}
    ${renderApiKey(controller, skill, key)}
    ${controller.expanded.has(key) ? renderDetails(skill) : nothing}
  </li>`;
}

export function renderSkills(controller: SkillsController) {
  const groups = groupSkills(controller.skills, controller.filter);
  return html`
    <div class="view view--skills" data-view="skills">
      <div class="skills__toolbar">
        <input type="search" placeholder=${t('skills.filter')} aria-label=${t('skills.filter')} .value=${controller.filter.text}
          @input=${(event: Event) => controller.setFilter({ text: (event.target as HTMLInputElement).value })} />
        <label class="skills__state-filter">${t('skills.stateFilter')}
          <select @change=${(event: Event) => controller.setFilter({ state: (event.target as HTMLSelectElement).value as SkillStateFilter })}>
            ${STATE_FILTERS.map((state) => stateOption(state, stateLabel(state), controller.filter.state === state))}
          </select>
        </label>
        <button type="button" class="btn" data-action="refresh" ?disabled=${controller.loading} @click=${() => void controller.load()}>${t('common.refresh')}</button>
      </div>
      ${renderDangerCallout(controller.error)}
      ${groups.length === 0 && !controller.loading ? renderEmptyState(t('skills.noMatch')) : nothing}
      ${groups.map((group) => html`<section class="skills__group" data-group=${group.id}>
        <h3>${t(GROUP_LABEL_KEYS[group.id])} <span class="muted">${group.skills.length}</span></h3>
        <ul class="skills__list">${keyedList(group.skills, skillKeyOf, (skill) => renderSkill(controller, skill), rowErrorItem)}</ul>
      </section>`)}
    </div>`;
}
