// The skills view: the skill report grouped by source, with filters,
// enabling, API keys, installers for missing dependencies and details.
import { html, nothing } from 'lit';
import { maskHostedKey } from '../../panels/ai/api-key-mask';
import { renderDangerCallout } from '../../ui/callout';
import { renderEmptyState } from '../../ui/empty-state';
import { skillKeyOf, type SkillsController } from './controller';
import { groupSkills, missingOf, skillStateOf, type SkillStateFilter } from './skill-groups';

type Json = Record<string, unknown>;

const STATE_FILTERS: { id: SkillStateFilter; label: string }[] = [
  { id: 'all', label: '全部' },
  { id: 'ready', label: '可用' },
  { id: 'missing', label: '缺少依赖' },
  { id: 'disabled', label: '已停用' },
];
const STATE_LABEL = { ready: '可用', missing: '缺少依赖', disabled: '已停用' };

const installersOf = (skill: Json): Json[] => (Array.isArray(skill.install) ? (skill.install as Json[]) : []);

function renderDetails(skill: Json) {
  const requirements = (skill.requirements ?? {}) as Json;
  return html`<dl class="skill__details">
    ${skill.filePath ? html`<dt>文件</dt><dd class="mono">${String(skill.filePath)}</dd>` : nothing}
    ${skill.homepage ? html`<dt>主页</dt><dd>${String(skill.homepage)}</dd>` : nothing}
    ${skill.primaryEnv ? html`<dt>环境变量</dt><dd class="mono">${String(skill.primaryEnv)}</dd>` : nothing}
    <dt>需求</dt><dd class="mono">${JSON.stringify(requirements)}</dd>
    ${missingOf(skill).length > 0 ? html`<dt>缺少</dt><dd class="mono">${missingOf(skill).join(', ')}</dd>` : nothing}
  </dl>`;
}

function renderApiKey(controller: SkillsController, skill: Json, key: string) {
  if (!skill.primaryEnv && skill.apiKey === undefined) return nothing;
  const masked = maskHostedKey(skill.apiKey);
  return html`<form class="skill__api-key" @submit=${(event: Event) => {
    event.preventDefault();
    void controller.saveApiKey(key);
  }}>
    <span class="muted">API 密钥${masked ? html`：<span class="mono">${masked}</span>` : nothing}</span>
    <input type="password" autocomplete="off" aria-label="API 密钥" .value=${controller.apiKeyDrafts.get(key) ?? ''}
      @input=${(event: Event) => controller.setApiKeyDraft(key, (event.target as HTMLInputElement).value)} />
    <button type="submit" class="btn" ?disabled=${controller.busy !== null || !(controller.apiKeyDrafts.get(key) ?? '').trim()}>保存</button>
  </form>`;
}

function renderInstall(controller: SkillsController, skill: Json, key: string) {
  const installers = installersOf(skill);
  if (installers.length === 0 || missingOf(skill).length === 0) return nothing;
  return html`<div class="skill__install">
    ${installers.map((installer) => html`<button type="button" class="btn" data-action="install" data-install=${String(installer.id ?? '')}
      ?disabled=${controller.busy !== null} @click=${() => void controller.install(key, String(skill.name ?? key), String(installer.id ?? ''))}>
      ${controller.busy === key ? '安装中…' : String(installer.label ?? `安装 ${installer.id}`)}</button>`)}
    <label class="muted"><input type="checkbox" .checked=${controller.forceUnsafe.has(key)}
      @change=${(event: Event) => controller.setForceUnsafe(key, (event.target as HTMLInputElement).checked)} />强制安装 (跳过安全检查)</label>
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
      <span class="pill ${state === 'missing' ? 'pill--danger' : ''}">${STATE_LABEL[state]}</span>
      <span class="skill__description muted">${typeof skill.description === 'string' ? skill.description : ''}</span>
      <button type="button" class="btn" data-action="toggle" ?disabled=${controller.busy !== null}
        @click=${() => void controller.setEnabled(key, skill.disabled === true)}>${skill.disabled === true ? '启用' : '停用'}</button>
      <button type="button" class="btn" data-action="details" @click=${() => controller.toggleDetails(key)}>详情</button>
    </div>
    ${message ? html`<p class="callout ${message.kind === 'error' ? 'callout--danger' : ''}">${message.text}</p>` : nothing}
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
        <input type="search" placeholder="筛选技能" aria-label="筛选技能" .value=${controller.filter.text}
          @input=${(event: Event) => controller.setFilter({ text: (event.target as HTMLInputElement).value })} />
        <select aria-label="状态" @change=${(event: Event) => controller.setFilter({ state: (event.target as HTMLSelectElement).value as SkillStateFilter })}>
          ${STATE_FILTERS.map((f) => html`<option value=${f.id} ?selected=${controller.filter.state === f.id}>${f.label}</option>`)}
        </select>
        <button type="button" class="btn" data-action="refresh" ?disabled=${controller.loading} @click=${() => void controller.load()}>刷新</button>
      </div>
      ${renderDangerCallout(controller.error)}
      ${groups.length === 0 && !controller.loading ? renderEmptyState('没有符合条件的技能。') : nothing}
      ${groups.map((group) => html`<section class="skills__group" data-group=${group.id}>
        <h3>${group.label} <span class="muted">${group.skills.length}</span></h3>
        <ul class="skills__list">${group.skills.map((skill) => renderSkill(controller, skill))}</ul>
      </section>`)}
    </div>`;
}
