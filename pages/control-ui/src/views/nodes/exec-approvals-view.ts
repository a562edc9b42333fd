// The exec approvals editor's section of the nodes view: the target (the
// gateway or one node), the defaults, each agent's allowlist, and a check of
// a command against the patterns.
import { html, nothing } from 'lit';
import { t } from '../../i18n/i18n';
import { renderDangerCallout } from '../../ui/callout';
import { renderDiscardConfirmation } from '../../ui/discard-confirmation';
import { ALL_AGENTS, allowlistOf, withAllowlist, withDefaults, withoutAllowlistEntry, type ExecApprovalsEditor } from './exec-approvals';
import { stateOption, withStateChoice } from '../../ui/state-option';
import { keyedList } from '../../ui/keyed-list';
import { rowErrorItem } from '../../ui/row-guard';

// The values the approvals file takes, shown as they are written there.
export const SECURITY = ['deny', 'allowlist', 'full'];
export const ASK = ['off', 'on-miss', 'always'];

// The menu always shows the target whose file the editor holds: a node that
// left the node list stays an option, marked as offline, in the place the
// list gave it (a selected option taken out would move the selection).
function renderTarget(editor: ExecApprovalsEditor, nodes: { id: string; label: string }[]) {
  const nodeId = editor.target.kind === 'node' ? editor.target.nodeId : null;
  const value = editor.target.kind === 'gateway' ? '' : `node:${nodeId ?? ''}`;
  const gone = nodeId !== null && !nodes.some((node) => node.id === nodeId) ? nodeId : null;
  const options = [
    { value: '', label: t('nodes.approvals.gateway') },
    { value: 'node:', label: t('nodes.approvals.chooseNode') },
    ...nodes.map((node) => ({ value: `node:${node.id}`, label: node.label })),
    ...(gone === null ? [] : [{ value: `node:${gone}`, label: t('nodes.approvals.offlineNode', { node: gone }) }]),
  ];
  // stateOption: a declined switch leaves the user's pick in the menu, which the
  // next render puts back.
  return html`<select data-field="target" @change=${(event: Event) => {
    const chosen = (event.target as HTMLSelectElement).value;
    void editor.chooseTarget(chosen === '' ? { kind: 'gateway' } : { kind: 'node', nodeId: chosen.slice(5) || null });
  }}>
    ${options.map((option) => stateOption(option.value, option.label, option.value === value))}
  </select>`;
}

function renderChoice(label: string, field: string, options: string[], current: string | undefined, onChange: (value: string) => void) {
  return html`<label class="field-row"><span>${label}</span><select data-field=${field}
    @change=${(event: Event) => onChange((event.target as HTMLSelectElement).value)}>
    ${stateOption('', '—', !current)}
    ${withStateChoice(options.map((option): [string, string] => [option, option]), current ?? '').map(([value]) => stateOption(value, value, current === value))}
  </select></label>`;
}

function renderAllowlist(editor: ExecApprovalsEditor, agentId: string) {
  const patterns = allowlistOf(editor.draft!, agentId);
  const set = (next: string[]) => editor.edit((file) => withAllowlist(file, agentId, next));
  const onAdd = (event: Event) => {
    event.preventDefault();
    const input = (event.currentTarget as HTMLFormElement).elements.namedItem('pattern') as HTMLInputElement;
    const pattern = input.value.trim();
    if (pattern !== '' && !patterns.includes(pattern)) set([...patterns, pattern]);
    input.value = '';
  };
  return html`<div class="exec-allowlist" data-agent=${agentId}>
    <h4>${agentId === ALL_AGENTS ? t('nodes.approvals.allAgents') : agentId}</h4>
    <ul>${keyedList(patterns.map((pattern, index) => ({ pattern, index })), (entry) => entry.pattern, (entry) => html`<li><code>${entry.pattern}</code>
      <button type="button" class="btn" data-action="remove-pattern"
        @click=${() => editor.edit((file) => withoutAllowlistEntry(file, agentId, entry.index))}>${t('common.remove')}</button></li>`, rowErrorItem)}</ul>
    <form @submit=${onAdd}><input name="pattern" placeholder=${t('nodes.approvals.patternPlaceholder')} aria-label=${t('nodes.approvals.pattern')} />
      <button type="submit" class="btn">${t('common.add')}</button></form>
  </div>`;
}

function renderCheck(editor: ExecApprovalsEditor) {
  const match = editor.checkResult();
  return html`<label class="field-row exec-check"><span>${t('nodes.approvals.check')}</span>
    <input data-field="check" placeholder=${t('nodes.approvals.checkPlaceholder')} .value=${editor.checkCommand}
      @input=${(event: Event) => editor.setCheckCommand((event.target as HTMLInputElement).value)} />
    <output class="muted">${editor.checkCommand.trim() === '' ? '' : match ? t('nodes.approvals.matches', { pattern: match }) : t('nodes.approvals.noMatch')}</output></label>`;
}

export function renderExecApprovals(editor: ExecApprovalsEditor, nodes: { id: string; label: string }[]) {
  const draft = editor.draft;
  const agentIds = draft ? [ALL_AGENTS, ...Object.keys(draft.agents ?? {}).filter((id) => id !== ALL_AGENTS)] : [];
  return html`
    <section class="card nodes__approvals" data-section="exec-approvals">
      <header class="card__header"><h3>${t('nodes.approvals.title')}</h3>
        ${renderTarget(editor, nodes)}
        <button type="button" class="btn" data-action="load-approvals" ?disabled=${editor.loading || editor.saving} @click=${() => void editor.reload()}>${t('common.reload')}</button>
        <button type="button" class="btn btn--primary" data-action="save-approvals" ?disabled=${!editor.dirty || editor.saving || editor.loading}
          @click=${() => void editor.save()}>${t('common.save')}</button></header>
      ${renderDangerCallout(editor.error)}
      ${editor.loaded?.path ? html`<p class="muted mono">${editor.loaded.path}</p>` : nothing}
      ${draft ? html`
        ${renderChoice(t('nodes.approvals.security'), 'security', SECURITY, draft.defaults?.security, (security) => editor.edit((file) => withDefaults(file, { security })))}
        ${renderChoice(t('nodes.approvals.ask'), 'ask', ASK, draft.defaults?.ask, (ask) => editor.edit((file) => withDefaults(file, { ask })))}
        ${keyedList(agentIds, (agentId) => agentId, (agentId) => renderAllowlist(editor, agentId))}
        ${renderCheck(editor)}` : nothing}
      ${renderDiscardConfirmation(editor.question, 'approvals-discard')}
    </section>`;
}
