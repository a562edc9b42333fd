// The sessions view: a render function of its controller's state. The
// chunk's entry (renderSessions).
import { html, nothing } from 'lit';
import { live } from 'lit/directives/live.js';
import { formatDateTime, formatNumber, shownText, t, tCount } from '../../i18n/i18n';
import { renderDangerCallout } from '../../ui/callout';
import { renderConfirmation } from '../../ui/confirmation';
import { renderDataTable, type TableColumn } from '../../ui/data-table';
import { renderEmptyState } from '../../ui/empty-state';
import { formatRelative } from '../format-time';
import type { SessionOverride, SessionsController } from './controller';
import { SESSION_SORT_COLUMNS, type SessionRow } from './session-rows';
import { THINKING_LEVELS, VERBOSE_LEVELS, levelLabel } from '../session-levels';
import { stateOption, withStateChoice } from '../../ui/state-option';
import { keyedList } from '../../ui/keyed-list';
import { rowErrorItem } from '../../ui/row-guard';

const inputValue = (event: Event) => (event.target as HTMLInputElement).value;
const checked = (event: Event) => (event.target as HTMLInputElement).checked;

function renderFilters(c: SessionsController) {
  const f = c.filters;
  return html`
    <div class="sessions__filters">
      <label class="field">
        <span class="field__label">${t('sessions.filters.activeMinutes')}</span>
        <input name="activeMinutes" inputmode="numeric" placeholder=${t('sessions.filters.anyTime')} .value=${f.activeMinutes}
          @change=${(e: Event) => void c.setFilters({ activeMinutes: inputValue(e) })} />
      </label>
      <label class="field">
        <span class="field__label">${t('sessions.filters.limit')}</span>
        <input name="limit" inputmode="numeric" .value=${f.limit} @change=${(e: Event) => void c.setFilters({ limit: inputValue(e) })} />
      </label>
      <label class="check"><input type="checkbox" name="includeGlobal" .checked=${f.includeGlobal}
        @change=${(e: Event) => void c.setFilters({ includeGlobal: checked(e) })} /> ${t('sessions.filters.includeGlobal')}</label>
      <label class="check"><input type="checkbox" name="includeUnknown" .checked=${f.includeUnknown}
        @change=${(e: Event) => void c.setFilters({ includeUnknown: checked(e) })} /> ${t('sessions.filters.includeUnknown')}</label>
      <button type="button" class="btn" data-action="refresh" ?disabled=${c.loading} @click=${() => void c.load()}>
        ${c.loading ? t('common.loading') : t('common.refresh')}
      </button>
    </div>
  `;
}

// An override control: the empty choice ("inherit") clears the override.
// The attribute marks the gateway's value as the default choice; the
// property, checked against the live control, puts it back after a refused
// change (the bound value did not change, so a plain binding writes nothing).
function overrideSelect(c: SessionsController, row: SessionRow, field: SessionOverride, choices: [string, string][], current: string, toValue: (chosen: string) => string | boolean) {
  return html`<select name=${field} ?disabled=${c.busy} @change=${(e: Event) => {
    const chosen = inputValue(e);
    void c.patch(row.key, field, chosen === '' ? null : toValue(chosen));
  }}>
    ${[['', t('sessions.inherit')], ...withStateChoice(choices, current)].map(([value, label]) => stateOption(value, label, value === current))}
  </select>`;
}

const levelChoices = (levels: string[]): [string, string][] => levels.map((level) => [level, levelLabel(level)]);

function levelSelect(c: SessionsController, row: SessionRow, field: 'thinkingLevel' | 'verboseLevel', levels: string[]) {
  return overrideSelect(c, row, field, levelChoices(levels), row[field] ?? '', (chosen) => chosen);
}

function fastSelect(c: SessionsController, row: SessionRow) {
  const current = row.fastMode === null ? '' : row.fastMode ? 'on' : 'off';
  return overrideSelect(c, row, 'fastMode', [['on', t('sessions.fastOn')], ['off', t('sessions.fastOff')]], current, (chosen) => chosen === 'on');
}

function renderCheckpoints(c: SessionsController) {
  const panel = c.checkpoints;
  if (!panel) return nothing;
  const key = panel.key;
  let body;
  if (panel.loading) body = html`<p class="muted">${t('sessions.checkpoints.loading')}</p>`;
  else if (panel.error) body = renderDangerCallout(panel.error);
  else if (panel.entries.length === 0) body = html`<p class="muted">${t('sessions.checkpoints.empty')}</p>`;
  else {
    body = html`<ul class="sessions__checkpoints">
      ${keyedList(panel.entries, (cp) => cp.checkpointId, (cp) => html`<li data-checkpoint=${cp.checkpointId}>
        <span class="mono">${cp.checkpointId}</span>
        <span class="muted">${formatRelative(cp.createdAt, Date.now())}</span>
        <span>${cp.summary}</span>
        <button type="button" class="btn" data-action="branch" ?disabled=${c.busy} @click=${() => c.requestBranch(key, cp.checkpointId)}>${t('sessions.checkpoints.branch')}</button>
        <button type="button" class="btn" data-action="restore" ?disabled=${c.busy} @click=${() => c.requestRestore(key, cp.checkpointId)}>${t('sessions.checkpoints.restore')}</button>
      </li>`, rowErrorItem)}
    </ul>`;
  }
  return html`<div class="sessions__checkpoint-panel" data-session-key=${key}>
    <h3>${t('sessions.checkpoints.title')} <span class="mono">${key}</span></h3>
    ${body}
  </div>`;
}

function sessionColumns(c: SessionsController, nowMs: number): TableColumn<SessionRow>[] {
  return [
    {
      key: 'select', label: '', value: () => null, sortable: false,
      render: (row) => html`<input type="checkbox" aria-label=${t('sessions.columns.select', { key: row.key })} .checked=${c.selected.has(row.key)} @change=${() => c.toggleSelected(row.key)} />`,
    },
    { ...SESSION_SORT_COLUMNS.key, label: t('sessions.columns.key'), render: (row) => html`<span class="mono">${row.key}</span>` },
    { ...SESSION_SORT_COLUMNS.label, label: t('sessions.columns.label'), render: (row) => row.label ?? row.displayName ?? '' },
    { ...SESSION_SORT_COLUMNS.kind, label: t('sessions.columns.kind') },
    {
      ...SESSION_SORT_COLUMNS.updated,
      label: t('sessions.columns.updated'),
      render: (row) => html`<span title=${row.updatedAt === null ? '' : formatDateTime(row.updatedAt)}>${formatRelative(row.updatedAt, nowMs)}</span>`,
    },
    { ...SESSION_SORT_COLUMNS.tokens, label: t('sessions.columns.tokens'), render: (row) => (row.totalTokens === null ? '' : formatNumber(row.totalTokens)) },
    {
      key: 'model', label: t('sessions.columns.model'), value: (row) => row.model, sortable: false,
      // What is typed is the session's, not the row's: it follows the session through reloads.
      render: (row) => html`<input name="model" placeholder=${t('sessions.modelDefault')} .value=${live(c.modelShown(row))} ?disabled=${c.busy}
        @input=${(e: Event) => c.typeModel(row.key, inputValue(e))} @change=${() => void c.commitModel(row.key)} />`,
    },
    { key: 'thinkingLevel', label: t('sessions.columns.thinking'), value: (row) => row.thinkingLevel, sortable: false, render: (row) => levelSelect(c, row, 'thinkingLevel', THINKING_LEVELS) },
    { key: 'verboseLevel', label: t('sessions.columns.verbose'), value: (row) => row.verboseLevel, sortable: false, render: (row) => levelSelect(c, row, 'verboseLevel', VERBOSE_LEVELS) },
    { key: 'fastMode', label: t('sessions.columns.fast'), value: () => null, sortable: false, render: (row) => fastSelect(c, row) },
    {
      key: 'actions', label: '', value: () => null, sortable: false,
      render: (row) => html`<span class="sessions__actions">
        <button type="button" class="btn btn--small" data-action="chat" @click=${() => c.openChat(row.key)}>${t('sessions.openChat')}</button>
        <button type="button" class="btn btn--small" data-action="checkpoints" @click=${() => void c.toggleCheckpoints(row.key)}>${t('sessions.checkpointCount', { count: formatNumber(row.compactionCheckpointCount) })}</button>
      </span>`,
    },
  ];
}

function renderTable(c: SessionsController) {
  if (c.sessions === null) return c.loading ? html`<p class="muted">${t('sessions.loadingList')}</p>` : nothing;
  const rows = c.searched();
  return html`
    <div class="sessions__toolbar">
      <input type="search" name="search" placeholder=${t('sessions.search')} .value=${c.search} @input=${(e: Event) => c.setSearch(inputValue(e))} />
      <button type="button" class="btn" data-action="select-page" ?disabled=${rows.length === 0} @click=${() => c.togglePageSelected()}>${t('sessions.selectPage')}</button>
      <button type="button" class="btn" data-action="delete" ?disabled=${c.selected.size === 0 || c.busy} @click=${() => c.requestDelete()}>
        ${t('sessions.deleteSelected', { count: c.selected.size })}
      </button>
      <span class="muted" data-field="total">${tCount('sessions.total', rows.length)}</span>
    </div>
    ${rows.length === 0
      ? renderEmptyState(t('sessions.empty'))
      : renderDataTable(rows, sessionColumns(c, Date.now()), c.table, { rowKey: (row) => row.key, onTable: (next) => c.setTable(next) })}
    ${renderCheckpoints(c)}
  `;
}

function renderPendingConfirmation(c: SessionsController) {
  const pending = c.confirmation;
  if (!pending) return nothing;
  return renderConfirmation({
    id: 'sessions-confirmation',
    title: shownText(pending.title),
    body: html`<p class="confirmation-text">${pending.text}</p>`,
    confirmLabel: shownText(pending.confirmLabel),
    cancelLabel: t('common.cancel'),
    onConfirm: () => void c.confirm(),
    onCancel: () => c.cancelConfirmation(),
  });
}

export function renderSessions(controller: SessionsController) {
  return html`
    <section class="view view--sessions" data-view="sessions">
      ${renderDangerCallout(controller.error)}
      ${renderDangerCallout(controller.subscribeError)}
      ${controller.droppedDrafts.length > 0
        ? html`<p class="callout" role="status" data-field="dropped-drafts">${t('sessions.modelDraftDropped', { keys: controller.droppedDrafts.join(', ') })}</p>`
        : nothing}
      ${renderFilters(controller)}
      ${renderTable(controller)}
      ${renderPendingConfirmation(controller)}
    </section>
  `;
}
