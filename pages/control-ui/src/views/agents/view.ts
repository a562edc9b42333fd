// The agents view: the agent list, and for the selected agent its overview,
// files (core files edited with a markdown preview), tools, skills, channels
// and scheduler panels; the overview, tools and skills panels edit the
// agent's own settings in the configuration where it holds them.
import { html, nothing } from 'lit';
import { guard } from 'lit/directives/guard.js';
import { unsafeHTML } from 'lit/directives/unsafe-html.js';
import { formatNumber, t } from '../../i18n/i18n';
import { renderMarkdown } from '../../ui/markdown';
import { renderDangerCallout } from '../../ui/callout';
import { renderDiscardConfirmation } from '../../ui/discard-confirmation';
import { renderEmptyState } from '../../ui/empty-state';
import { valueAt } from '../config/json-path';
import { AGENT_PANELS, type AgentsController } from './controller';
import { agentIdOf } from './agent-selection';
import { keyedList } from '../../ui/keyed-list';
import { rowErrorCells, rowErrorItem } from '../../ui/row-guard';

type Json = Record<string, unknown>;

const text = (value: unknown, fallback = '—') => (typeof value === 'string' && value !== '' ? value : fallback);
const listOf = (value: unknown): Json[] => (Array.isArray(value) ? (value as Json[]) : []);
const json = (value: unknown) => JSON.stringify(value, null, 2) ?? 'null';

function renderAgentList(controller: AgentsController) {
  const selected = controller.selectedId;
  return html`<nav class="agents__list" aria-label=${t('agents.list')}>
    ${keyedList(controller.agents, agentIdOf, (agent) => {
      const id = agentIdOf(agent);
      const identity = controller.identities.get(id);
      const isDefault = id === controller.list?.defaultId;
      return html`<button type="button" class="agents__item ${id === selected ? 'agents__item--selected' : ''}" data-agent=${id}
        aria-pressed=${id === selected} @click=${() => void controller.selectAgent(id)}>
        <strong>${text(identity?.name ?? agent.name, id)}</strong>
        <span class="muted mono">${id}${isDefault ? html` · ${t('agents.isDefault')}` : nothing}</span>
      </button>`;
    })}
  </nav>`;
}

// Save and discard of the agent's settings, while they are unsaved or their save failed.
function renderSettingsBar(controller: AgentsController) {
  const { settings, settingsSaving, settingsError } = controller;
  if (!settings.dirty && !settingsError) return nothing;
  return html`<div class="agents__settings-bar" data-section="agent-settings">
    ${renderDangerCallout(settingsError)}
    ${settings.dirty ? html`<span class="badge badge--warn">${t('common.unsavedChanges')}</span>
      <button type="button" class="btn btn--primary" data-action="save-settings" ?disabled=${settingsSaving}
        @click=${() => void controller.saveSettings()}>${settingsSaving ? t('common.saving') : t('agents.saveSettings')}</button>
      <button type="button" class="btn" data-action="discard-settings" ?disabled=${settingsSaving}
        @click=${() => void controller.discardSettings()}>${t('common.discardChanges')}</button>` : nothing}
  </div>`;
}

function renderOverview(controller: AgentsController, agentId: string) {
  const agent = controller.agents.find((a) => agentIdOf(a) === agentId) ?? {};
  const identity = controller.identities.get(agentId) ?? {};
  const settings = controller.settingsOf(agentId);
  const configured = (settings ? valueAt(controller.settings.working, settings.path) : {}) as Json;
  return html`<dl class="agents__overview">
    <dt>${t('agents.overview.name')}</dt><dd>${text(identity.name ?? agent.name, agentId)}</dd>
    <dt>${t('agents.overview.id')}</dt><dd class="mono">${agentId}</dd>
    <dt>${t('agents.overview.model')}</dt><dd class="mono">${settings
      ? html`<input class="mono" data-field="model" aria-label=${t('agents.overview.model')} placeholder=${t('agents.overview.modelPlaceholder')} .value=${settings.model}
          @change=${(event: Event) => controller.setModel(agentId, (event.target as HTMLInputElement).value)} />`
      : text(undefined)}</dd>
    <dt>${t('agents.overview.workspace')}</dt><dd class="mono">${text(configured.workspace ?? agent.workspace)}</dd>
  </dl>`;
}

// A checkbox that puts a name in or out of an allow-list.
function renderAllowed(name: string, allowed: boolean, onChange: (allowed: boolean) => void) {
  return html`<input type="checkbox" data-allow=${name} aria-label=${t('agents.allow', { name })} .checked=${allowed}
    @change=${(event: Event) => onChange((event.target as HTMLInputElement).checked)} />`;
}

function renderFileEditor(controller: AgentsController) {
  const file = controller.file;
  if (!file) return nothing;
  return html`<div class="agents__editor" data-file=${file.name}>
    <div class="agents__editor-bar">
      <strong class="mono">${file.name}</strong>
      <button type="button" class="btn" data-action="preview" aria-pressed=${file.preview} @click=${() => controller.togglePreview()}>
        ${file.preview ? t('agents.files.edit') : t('agents.files.preview')}</button>
      <button type="button" class="btn btn--primary" data-action="save-file" ?disabled=${!controller.fileDirty() || file.saving}
        @click=${() => void controller.saveFile()}>${file.saving ? t('common.saving') : t('common.save')}</button>
      <button type="button" class="btn" data-action="close-file" @click=${() => void controller.closeFile()}>${t('common.close')}</button>
    </div>
    ${renderDangerCallout(file.error)}
    ${file.preview
      ? html`<div class="agents__preview markdown">${guard([file.draft], () => unsafeHTML(renderMarkdown(file.draft)))}</div>`
      : html`<textarea class="mono agents__textarea" aria-label=${file.name} .value=${file.draft} ?disabled=${!file.loaded}
          @input=${(event: Event) => controller.editFile((event.target as HTMLTextAreaElement).value)}></textarea>`}
  </div>`;
}

function renderFiles(controller: AgentsController, data: Json) {
  return html`<div class="agents__files">
    ${data.workspace ? html`<p class="muted mono">${String(data.workspace)}</p>` : nothing}
    ${listOf(data.files).length === 0 ? renderEmptyState(t('agents.noFiles')) : nothing}
    <ul>${keyedList(listOf(data.files), (file) => text(file.name, ''), (file) => html`<li>
      <button type="button" class="btn" data-action="open-file" data-name=${text(file.name, '')}
        @click=${() => void controller.chooseFile(text(file.name, ''))}>${text(file.name)}</button>
      <span class="muted">${file.missing === true ? t('agents.files.missing') : typeof file.size === 'number' ? t('agents.files.size', { size: formatNumber(file.size) }) : ''}</span>
    </li>`, rowErrorItem)}</ul>
    ${renderFileEditor(controller)}
  </div>`;
}

function renderTools(controller: AgentsController, agentId: string, data: Json) {
  const catalog = (data.catalog ?? {}) as Json;
  const effective = (data.effective ?? {}) as Json;
  const effectiveNames = new Set(listOf(effective.tools).map((t) => t.name ?? t.id));
  const allow = controller.settingsOf(agentId)?.toolsAllow ?? null;
  if (listOf(catalog.tools).length === 0) return renderEmptyState(t('agents.noTools'));
  return html`<table class="table"><thead><tr>
    <th>${t('agents.tools.tool')}</th><th>${t('agents.tools.source')}</th><th>${t('agents.tools.effective')}</th>${allow ? html`<th>${t('agents.tools.allowed')}</th>` : nothing}
  </tr></thead><tbody>
    ${keyedList(listOf(catalog.tools), (tool) => text(tool.name ?? tool.id, ''), (tool) => {
      const name = text(tool.name ?? tool.id, '');
      return html`<tr>
        <td><strong class="mono">${text(name)}</strong><div class="muted">${text(tool.description, '')}</div></td>
        <td>${text(tool.source ?? tool.pluginId, t('agents.tools.builtIn'))}</td>
        <td>${t(effectiveNames.has(tool.name ?? tool.id) ? 'common.yes' : 'common.no')}</td>
        ${allow ? html`<td>${renderAllowed(name, allow.includes(name), (on) => controller.setToolAllowed(agentId, name, on))}</td>` : nothing}
      </tr>`;
    }, rowErrorCells(allow ? 4 : 3))}
  </tbody></table>`;
}

function renderSkills(controller: AgentsController, agentId: string, data: Json) {
  const allow = controller.settingsOf(agentId)?.skills ?? null;
  if (listOf(data.skills).length === 0) return renderEmptyState(t('agents.noSkills'));
  return html`<ul class="agents__skills">${keyedList(listOf(data.skills), (skill) => text(skill.skillKey ?? skill.name, ''), (skill) => {
    const name = text(skill.skillKey ?? skill.name, '');
    return html`<li>
      ${allow ? renderAllowed(name, allow.includes(name), (on) => controller.setSkillAllowed(agentId, name, on)) : nothing}
      <strong>${text(skill.name)}</strong> <span class="muted">${t(`skills.states.${skill.disabled === true ? 'disabled' : skill.eligible === false ? 'missing' : 'ready'}`)}</span>
    </li>`;
  }, rowErrorItem)}</ul>`;
}

function renderPanel(controller: AgentsController, agentId: string) {
  if (controller.panel === 'overview') return renderOverview(controller, agentId);
  if (controller.panelError) return renderDangerCallout(controller.panelError);
  const data = controller.panelData;
  if (!data) return controller.panelLoading ? renderEmptyState(t('common.loading')) : nothing;
  switch (controller.panel) {
    case 'files': return renderFiles(controller, data);
    case 'tools': return renderTools(controller, agentId, data);
    case 'skills': return renderSkills(controller, agentId, data);
    default: return html`<pre class="mono agents__raw">${json(data)}</pre>`;
  }
}

export function renderAgents(controller: AgentsController) {
  const agentId = controller.selectedId;
  return html`
    <div class="view view--agents" data-view="agents">
      ${renderDangerCallout(controller.error)}
      <div class="agents__layout">
        ${renderAgentList(controller)}
        ${agentId === null ? renderEmptyState(t('agents.empty')) : html`<section class="agents__detail" data-selected=${agentId}>
          <div class="agents__tabs" role="tablist">
            ${AGENT_PANELS.map((panel) => html`<button type="button" role="tab" class="btn ${panel === controller.panel ? 'btn--primary' : ''}"
              data-panel=${panel} aria-selected=${panel === controller.panel} @click=${() => void controller.selectPanel(panel)}>${t(`agents.panels.${panel}`)}</button>`)}
          </div>
          ${['overview', 'tools', 'skills'].includes(controller.panel) ? renderSettingsBar(controller) : nothing}
          ${renderPanel(controller, agentId)}
        </section>`}
      </div>
      ${renderDiscardConfirmation(controller.question, 'agents-discard')}
    </div>`;
}
