// The sessions view: a render function of its controller's state. The
// chunk's entry (renderSessions).
import { html, nothing } from 'lit';
import { renderConfirmation } from '../../ui/confirmation';
import { formatRelative } from '../format-time';
import type { SessionOverride, SessionsController } from './controller';
import type { SessionRow, SessionSortKey } from './session-rows';

const THINKING_LEVELS = ['off', 'minimal', 'low', 'medium', 'high'];
const VERBOSE_LEVELS = ['off', 'on', 'full'];

const inputValue = (event: Event) => (event.target as HTMLInputElement).value;
const checked = (event: Event) => (event.target as HTMLInputElement).checked;

function renderFilters(c: SessionsController) {
  const f = c.filters;
  return html`
    <div class="sessions__filters">
      <label class="field">
        <span class="field__label">Active within (minutes)</span>
        <input name="activeMinutes" inputmode="numeric" placeholder="any" .value=${f.activeMinutes}
          @change=${(e: Event) => void c.setFilters({ activeMinutes: inputValue(e) })} />
      </label>
      <label class="field">
        <span class="field__label">Limit</span>
        <input name="limit" inputmode="numeric" .value=${f.limit} @change=${(e: Event) => void c.setFilters({ limit: inputValue(e) })} />
      </label>
      <label class="check"><input type="checkbox" name="includeGlobal" .checked=${f.includeGlobal}
        @change=${(e: Event) => void c.setFilters({ includeGlobal: checked(e) })} /> Include global</label>
      <label class="check"><input type="checkbox" name="includeUnknown" .checked=${f.includeUnknown}
        @change=${(e: Event) => void c.setFilters({ includeUnknown: checked(e) })} /> Include unknown</label>
      <button type="button" class="btn" data-action="refresh" ?disabled=${c.loading} @click=${() => void c.load()}>
        ${c.loading ? 'Loading…' : 'Refresh'}
      </button>
    </div>
  `;
}

function sortHeader(c: SessionsController, key: SessionSortKey, label: string) {
  const active = c.table.sortKey === key;
  const mark = active ? (c.table.sortDir === 'asc' ? ' ▲' : ' ▼') : '';
  return html`<th aria-sort=${active ? (c.table.sortDir === 'asc' ? 'ascending' : 'descending') : 'none'}>
    <button type="button" class="sort" data-sort=${key} @click=${() => c.sortBy(key)}>${label}${mark}</button>
  </th>`;
}

// An override control: the empty choice clears the override (inherit).
function levelSelect(c: SessionsController, row: SessionRow, field: SessionOverride, levels: string[], value: string | null) {
  return html`<select name=${field} ?disabled=${c.busy} @change=${(e: Event) => {
    const chosen = inputValue(e);
    void c.patch(row.key, field, chosen === '' ? null : chosen);
  }}>
    <option value="" ?selected=${value === null}>inherit</option>
    ${levels.map((level) => html`<option value=${level} ?selected=${value === level}>${level}</option>`)}
  </select>`;
}

function fastSelect(c: SessionsController, row: SessionRow) {
  return html`<select name="fastMode" ?disabled=${c.busy} @change=${(e: Event) => {
    const chosen = inputValue(e);
    void c.patch(row.key, 'fastMode', chosen === '' ? null : chosen === 'on');
  }}>
    <option value="" ?selected=${row.fastMode === null}>inherit</option>
    <option value="on" ?selected=${row.fastMode === true}>on</option>
    <option value="off" ?selected=${row.fastMode === false}>off</option>
  </select>`;
}

function renderCheckpoints(c: SessionsController, row: SessionRow) {
  const panel = c.checkpoints;
  if (panel?.key !== row.key) return nothing;
  let body;
  if (panel.loading) body = html`<p class="muted">Loading checkpoints…</p>`;
  else if (panel.error) body = html`<p class="callout callout--danger">${panel.error}</p>`;
  else if (panel.entries.length === 0) body = html`<p class="muted">No compaction checkpoints.</p>`;
  else {
    body = html`<ul class="sessions__checkpoints">
      ${panel.entries.map((cp) => html`<li data-checkpoint=${cp.checkpointId}>
        <span class="mono">${cp.checkpointId}</span>
        <span class="muted">${formatRelative(cp.createdAt, Date.now())}</span>
        <span>${cp.summary}</span>
        <button type="button" class="btn" data-action="branch" ?disabled=${c.busy} @click=${() => c.requestBranch(row.key, cp.checkpointId)}>Branch</button>
        <button type="button" class="btn" data-action="restore" ?disabled=${c.busy} @click=${() => c.requestRestore(row.key, cp.checkpointId)}>Restore</button>
      </li>`)}
    </ul>`;
  }
  return html`<tr class="sessions__checkpoint-row"><td colspan="11">${body}</td></tr>`;
}

function renderRow(c: SessionsController, row: SessionRow, nowMs: number) {
  return html`
    <tr data-session-key=${row.key}>
      <td><input type="checkbox" aria-label="Select ${row.key}" .checked=${c.selected.has(row.key)} @change=${() => c.toggleSelected(row.key)} /></td>
      <td class="mono">${row.key}</td>
      <td>${row.label ?? row.displayName ?? ''}</td>
      <td>${row.kind}</td>
      <td title=${row.updatedAt === null ? '' : new Date(row.updatedAt).toLocaleString()}>${formatRelative(row.updatedAt, nowMs)}</td>
      <td>${row.totalTokens ?? ''}</td>
      <td><input name="model" placeholder="default" .value=${row.model ?? ''} ?disabled=${c.busy}
        @change=${(e: Event) => void c.patch(row.key, 'model', inputValue(e).trim() || null)} /></td>
      <td>${levelSelect(c, row, 'thinkingLevel', THINKING_LEVELS, row.thinkingLevel)}</td>
      <td>${levelSelect(c, row, 'verboseLevel', VERBOSE_LEVELS, row.verboseLevel)}</td>
      <td>${fastSelect(c, row)}</td>
      <td class="sessions__actions">
        <button type="button" class="btn" data-action="chat" @click=${() => c.openChat(row.key)}>Chat</button>
        <button type="button" class="btn" data-action="checkpoints" @click=${() => void c.toggleCheckpoints(row.key)}>
          Checkpoints (${row.compactionCheckpointCount})
        </button>
      </td>
    </tr>
    ${renderCheckpoints(c, row)}
  `;
}

function renderTable(c: SessionsController) {
  if (c.sessions === null) return c.loading ? html`<p class="muted">Loading sessions…</p>` : nothing;
  const page = c.page();
  const nowMs = Date.now();
  const allSelected = page.rows.length > 0 && page.rows.every((r) => c.selected.has(r.key));
  return html`
    <div class="sessions__toolbar">
      <input type="search" name="search" placeholder="Search sessions" .value=${c.table.search} @input=${(e: Event) => c.setSearch(inputValue(e))} />
      <button type="button" class="btn" data-action="delete" ?disabled=${c.selected.size === 0 || c.busy} @click=${() => c.requestDelete()}>
        Delete selected (${c.selected.size})
      </button>
    </div>
    ${page.total === 0 ? html`<p class="muted">No sessions.</p>` : html`
      <div class="table-scroll">
        <table class="sessions__table">
          <thead><tr>
            <th><input type="checkbox" aria-label="Select page" .checked=${allSelected} @change=${() => c.togglePageSelected()} /></th>
            ${sortHeader(c, 'key', 'Key')}${sortHeader(c, 'label', 'Label')}${sortHeader(c, 'kind', 'Kind')}
            ${sortHeader(c, 'updated', 'Updated')}${sortHeader(c, 'tokens', 'Tokens')}
            <th>Model</th><th>Thinking</th><th>Verbose</th><th>Fast</th><th></th>
          </tr></thead>
          <tbody>${page.rows.map((row) => renderRow(c, row, nowMs))}</tbody>
        </table>
      </div>
      <div class="pager">
        <button type="button" class="btn" data-action="previous-page" ?disabled=${page.page === 0} @click=${() => c.setPage(page.page - 1)}>Previous</button>
        <span class="pager__status">Page ${page.page + 1} of ${page.pageCount} · ${page.total} sessions</span>
        <button type="button" class="btn" data-action="next-page" ?disabled=${page.page >= page.pageCount - 1} @click=${() => c.setPage(page.page + 1)}>Next</button>
      </div>
    `}
  `;
}

function renderPendingConfirmation(c: SessionsController) {
  const pending = c.confirmation;
  if (!pending) return nothing;
  return renderConfirmation({
    id: 'sessions-confirmation',
    title: pending.title,
    body: html`<p class="confirmation-text">${pending.text}</p>`,
    confirmLabel: pending.confirmLabel,
    cancelLabel: 'Cancel',
    onConfirm: () => void c.confirm(),
    onCancel: () => c.cancelConfirmation(),
  });
}

export function renderSessions(controller: SessionsController) {
  return html`
    <section class="view view--sessions" data-view="sessions">
      ${controller.error ? html`<p class="callout callout--danger" role="alert">${controller.error}</p>` : nothing}
      ${renderFilters(controller)}
      ${renderTable(controller)}
      ${renderPendingConfirmation(controller)}
    </section>
  `;
}
