// The agents view: the agent list, and for the selected agent its overview,
// files (core files edited with a markdown preview), tools, skills, channels
// and scheduler panels.
import { html, nothing } from 'lit';
import { guard } from 'lit/directives/guard.js';
import { unsafeHTML } from 'lit/directives/unsafe-html.js';
import { renderMarkdown } from '../../ui/markdown';
import { renderDangerCallout } from '../../ui/callout';
import { renderEmptyState } from '../../ui/empty-state';
import { AGENT_PANELS, type AgentsController } from './controller';
import { agentIdOf } from './agent-selection';

type Json = Record<string, unknown>;

const text = (value: unknown, fallback = '—') => (typeof value === 'string' && value !== '' ? value : fallback);
const listOf = (value: unknown): Json[] => (Array.isArray(value) ? (value as Json[]) : []);
const json = (value: unknown) => JSON.stringify(value, null, 2) ?? 'null';

function renderAgentList(controller: AgentsController) {
  const selected = controller.selectedId;
  return html`<nav class="agents__list" aria-label="代理">
    ${controller.agents.map((agent) => {
      const id = agentIdOf(agent);
      const identity = controller.identities.get(id);
      return html`<button type="button" class="agents__item ${id === selected ? 'agents__item--selected' : ''}" data-agent=${id}
        aria-pressed=${id === selected} @click=${() => void controller.selectAgent(id)}>
        <strong>${text(identity?.name ?? agent.name, id)}</strong>
        <span class="muted mono">${id}${id === controller.list?.defaultId ? ' · 默认' : ''}</span>
      </button>`;
    })}
  </nav>`;
}

function renderOverview(controller: AgentsController, agentId: string) {
  const agent = controller.agents.find((a) => agentIdOf(a) === agentId) ?? {};
  const identity = controller.identities.get(agentId) ?? {};
  const configured = listOf((controller.config?.agents as Json | undefined)?.list).find((a) => a.id === agentId) ?? {};
  return html`<dl class="agents__overview">
    <dt>名称</dt><dd>${text(identity.name ?? agent.name, agentId)}</dd>
    <dt>ID</dt><dd class="mono">${agentId}</dd>
    <dt>模型</dt><dd class="mono">${text((configured.model as Json | undefined)?.primary ?? configured.model)}</dd>
    <dt>工作区</dt><dd class="mono">${text(configured.workspace ?? agent.workspace)}</dd>
  </dl>`;
}

function renderFileEditor(controller: AgentsController) {
  const file = controller.file;
  if (!file) return nothing;
  return html`<div class="agents__editor" data-file=${file.name}>
    <div class="agents__editor-bar">
      <strong class="mono">${file.name}</strong>
      <button type="button" class="btn" data-action="preview" aria-pressed=${file.preview} @click=${() => controller.togglePreview()}>
        ${file.preview ? '编辑' : '预览'}</button>
      <button type="button" class="btn btn--primary" data-action="save-file" ?disabled=${!controller.fileDirty() || file.saving}
        @click=${() => void controller.saveFile()}>${file.saving ? '保存中…' : '保存'}</button>
      <button type="button" class="btn" data-action="close-file" @click=${() => controller.closeFile()}>关闭</button>
    </div>
    ${renderDangerCallout(file.error)}
    ${file.preview
      ? html`<div class="agents__preview markdown">${guard([file.draft], () => unsafeHTML(renderMarkdown(file.draft, false)))}</div>`
      : html`<textarea class="mono agents__textarea" aria-label=${file.name} .value=${file.draft} ?disabled=${!file.loaded}
          @input=${(event: Event) => controller.editFile((event.target as HTMLTextAreaElement).value)}></textarea>`}
  </div>`;
}

function renderFiles(controller: AgentsController, data: Json) {
  return html`<div class="agents__files">
    ${data.workspace ? html`<p class="muted mono">${String(data.workspace)}</p>` : nothing}
    <ul>${listOf(data.files).map((file) => html`<li>
      <button type="button" class="btn" data-action="open-file" data-name=${text(file.name, '')}
        @click=${() => void controller.openFile(text(file.name, ''))}>${text(file.name)}</button>
      <span class="muted">${file.missing === true ? '缺失' : typeof file.size === 'number' ? `${file.size} B` : ''}</span>
    </li>`)}</ul>
    ${renderFileEditor(controller)}
  </div>`;
}

function renderTools(data: Json) {
  const catalog = (data.catalog ?? {}) as Json;
  const effective = (data.effective ?? {}) as Json;
  const effectiveNames = new Set(listOf(effective.tools).map((t) => t.name ?? t.id));
  return html`<table class="table"><thead><tr><th>工具</th><th>来源</th><th>生效</th></tr></thead><tbody>
    ${listOf(catalog.tools).map((tool) => html`<tr>
      <td><strong class="mono">${text(tool.name ?? tool.id)}</strong><div class="muted">${text(tool.description, '')}</div></td>
      <td>${text(tool.source ?? tool.pluginId, '内置')}</td>
      <td>${effectiveNames.has(tool.name ?? tool.id) ? '是' : '否'}</td>
    </tr>`)}
  </tbody></table>`;
}

function renderSkills(data: Json) {
  return html`<ul class="agents__skills">${listOf(data.skills).map((skill) => html`<li>
    <strong>${text(skill.name)}</strong> <span class="muted">${skill.disabled === true ? '已停用' : skill.eligible === false ? '缺少依赖' : '可用'}</span>
  </li>`)}</ul>`;
}

function renderPanel(controller: AgentsController, agentId: string) {
  if (controller.panel === 'overview') return renderOverview(controller, agentId);
  if (controller.panelError) return renderDangerCallout(controller.panelError);
  const data = controller.panelData;
  if (!data) return controller.panelLoading ? renderEmptyState('加载中…') : nothing;
  switch (controller.panel) {
    case 'files': return renderFiles(controller, data);
    case 'tools': return renderTools(data);
    case 'skills': return renderSkills(data);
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
        ${agentId === null ? renderEmptyState('暂无代理。') : html`<section class="agents__detail" data-selected=${agentId}>
          <div class="agents__tabs" role="tablist">
            ${AGENT_PANELS.map((panel) => html`<button type="button" role="tab" class="btn ${panel.id === controller.panel ? 'btn--primary' : ''}"
              data-panel=${panel.id} aria-selected=${panel.id === controller.panel} @click=${() => void controller.selectPanel(panel.id)}>${panel.label}</button>`)}
          </div>
          ${renderPanel(controller, agentId)}
        </section>`}
      </div>
    </div>`;
}
