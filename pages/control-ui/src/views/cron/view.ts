// The scheduled jobs view: a render function of its controller's state. The
// chunk's entry (renderCron).
import { html, nothing } from 'lit';
import { live } from 'lit/directives/live.js';
import { renderDangerCallout } from '../../ui/callout';
import { formatDuration, formatMoment, formatRelative } from '../format-time';
import type { CronController, CronJobFilters, CronSortKey } from './controller';
import type { CronForm } from './cron-form';
import { asObject, asText } from '../json-values';

type Json = Record<string, unknown>;

const num = (value: unknown) => (typeof value === 'number' ? value : null);
const inputValue = (event: Event) => (event.target as HTMLInputElement).value;

function describeSchedule(schedule: Json): string {
  if (schedule.kind === 'at') return `at ${formatMoment(Date.parse(asText(schedule.at)) || null)}`;
  if (schedule.kind === 'every') return `every ${formatDuration(num(schedule.everyMs))}`;
  if (schedule.kind === 'cron') return `cron ${asText(schedule.expr)}${schedule.tz ? ` (${asText(schedule.tz)})` : ''}`;
  return '';
}

function renderStatus(c: CronController) {
  const s = c.status;
  const nextWake = num(s?.nextWakeAtMs);
  return html`
    <div class="card cron__status">
      <div><span class="muted">Scheduler</span> <strong data-field="enabled">${s ? (s.enabled === false ? 'disabled' : 'enabled') : 'n/a'}</strong></div>
      <div><span class="muted">Jobs</span> <strong data-field="jobs">${num(s?.jobs) ?? 'n/a'}</strong></div>
      <div><span class="muted">Next wake</span> <strong title=${formatMoment(nextWake)}>${formatRelative(nextWake, Date.now())}</strong></div>
      <button type="button" class="btn" data-action="refresh" ?disabled=${c.loading} @click=${() => void c.load()}>${c.loading ? 'Loading…' : 'Refresh'}</button>
    </div>
  `;
}

// ---- the form

function field(c: CronController, key: keyof CronForm, label: string, control: unknown) {
  const error = c.formErrors[key];
  return html`<label class="field" data-field=${key}>
    <span class="field__label">${label}</span>
    ${control}
    ${error ? html`<span class="field__error">${error}</span>` : nothing}
  </label>`;
}

function textInput(c: CronController, key: keyof CronForm, label: string, placeholder = '') {
  return field(c, key, label, html`<input name=${key} placeholder=${placeholder} .value=${String(c.form[key])}
    @input=${(e: Event) => c.updateForm({ [key]: inputValue(e) })} />`);
}

function choice<T extends string>(c: CronController, key: keyof CronForm, label: string, options: [T, string][]) {
  return field(c, key, label, html`<select name=${key} @change=${(e: Event) => c.updateForm({ [key]: inputValue(e) })}>
    ${options.map(([value, text]) => html`<option value=${value} ?selected=${c.form[key] === value}>${text}</option>`)}
  </select>`);
}

function renderScheduleFields(c: CronController) {
  const f = c.form;
  if (f.scheduleKind === 'at') {
    return field(c, 'scheduleAt', 'Run at', html`<input type="datetime-local" name="scheduleAt" .value=${f.scheduleAt}
      @input=${(e: Event) => c.updateForm({ scheduleAt: inputValue(e) })} />`);
  }
  if (f.scheduleKind === 'every') {
    return html`${textInput(c, 'everyAmount', 'Every')}
      ${choice(c, 'everyUnit', 'Unit', [['minutes', 'minutes'], ['hours', 'hours'], ['days', 'days']])}`;
  }
  return html`${textInput(c, 'cronExpr', 'Cron expression', '0 9 * * 1-5')}${textInput(c, 'cronTz', 'Time zone', 'local')}`;
}

function renderDeliveryFields(c: CronController) {
  const f = c.form;
  if (f.payloadKind !== 'agentTurn') return nothing;
  return html`
    ${textInput(c, 'timeoutSeconds', 'Time-out (seconds)', 'default')}
    <label class="check"><input type="checkbox" name="deliver" .checked=${f.deliver}
      @change=${(e: Event) => c.updateForm({ deliver: (e.target as HTMLInputElement).checked })} /> Deliver the answer</label>
    ${f.deliver ? html`
      ${choice(c, 'deliveryChannel', 'Channel', c.deliveryChannels.map((ch): [string, string] => [ch, ch === 'last' ? 'last used' : ch]))}
      ${textInput(c, 'deliveryTo', 'To', 'default recipient')}
    ` : nothing}
  `;
}

function renderForm(c: CronController) {
  const f = c.form;
  return html`
    <form class="card cron__form" @submit=${(e: Event) => {
      e.preventDefault();
      void c.submit();
    }}>
      <h3>${c.editingId === null ? 'New job' : `Edit ${c.editingId}`}</h3>
      <div class="cron__form-grid">
        ${textInput(c, 'name', 'Name')}
        ${textInput(c, 'description', 'Description')}
        ${textInput(c, 'agentId', 'Agent', 'default')}
        <label class="check"><input type="checkbox" name="enabled" .checked=${f.enabled}
          @change=${(e: Event) => c.updateForm({ enabled: (e.target as HTMLInputElement).checked })} /> Enabled</label>
        ${choice(c, 'scheduleKind', 'Schedule', [['at', 'at a time'], ['every', 'every'], ['cron', 'cron expression']])}
        ${renderScheduleFields(c)}
        ${choice(c, 'payloadKind', 'Does', [['systemEvent', 'system event (main session)'], ['agentTurn', 'agent turn (own session)']])}
        ${field(c, 'payloadText', f.payloadKind === 'systemEvent' ? 'Text' : 'Message', html`<textarea name="payloadText" rows="2" .value=${f.payloadText}
          @input=${(e: Event) => c.updateForm({ payloadText: inputValue(e) })}></textarea>`)}
        ${choice(c, 'wakeMode', 'Wake', [['now', 'now'], ['next-heartbeat', 'at the next heartbeat']])}
        ${renderDeliveryFields(c)}
      </div>
      <div class="cron__form-actions">
        <button type="submit" class="btn btn--primary" data-action="submit" ?disabled=${c.busy}>${c.editingId === null ? 'Add job' : 'Save job'}</button>
        ${c.editingId !== null ? html`<button type="button" class="btn" @click=${() => c.resetForm()}>Cancel</button>` : nothing}
      </div>
    </form>
  `;
}

// ---- jobs and runs

function filterSelect<K extends keyof CronJobFilters>(c: CronController, key: K, options: CronJobFilters[K][]) {
  return html`<select name=${key} aria-label=${key} @change=${(e: Event) => void c.setFilters({ [key]: inputValue(e) } as Partial<CronJobFilters>)}>
    ${options.map((value) => html`<option value=${value} ?selected=${c.filters[key] === value}>${value}</option>`)}
  </select>`;
}

function sortHeader(c: CronController, key: CronSortKey, label: string) {
  const mark = c.sort.by === key ? (c.sort.dir === 'asc' ? ' ▲' : ' ▼') : '';
  return html`<th><button type="button" class="data-table__sort" data-sort=${key} @click=${() => void c.sortBy(key)}>${label}${mark}</button></th>`;
}

// The enabled box is checked against the live control, so a refused switch
// falls back to what the gateway holds (the bound value did not change, so a
// plain binding writes nothing).
function renderJob(c: CronController, job: Json, nowMs: number) {
  const id = asText(job.id);
  const state = asObject(job.state);
  const nextRun = num(state.nextRunAtMs);
  const lastRun = num(state.lastRunAtMs);
  return html`<tr data-job-id=${id}>
    <td>${asText(job.name)}<div class="muted">${asText(job.description)}</div></td>
    <td>${describeSchedule(asObject(job.schedule))}</td>
    <td title=${formatMoment(nextRun)}>${formatRelative(nextRun, nowMs)}</td>
    <td title=${formatMoment(lastRun)}>${formatRelative(lastRun, nowMs)}</td>
    <td data-field="lastStatus" title=${asText(state.lastError)}>${asText(state.lastStatus) || 'never'}</td>
    <td><input type="checkbox" aria-label="Enabled" .checked=${live(job.enabled !== false)} ?disabled=${c.busy}
      @change=${(e: Event) => void c.setEnabled(id, (e.target as HTMLInputElement).checked)} /></td>
    <td class="cron__actions">
      <button type="button" class="btn" data-action="run" ?disabled=${c.busy} @click=${() => void c.runNow(id)}>Run now</button>
      <button type="button" class="btn" data-action="edit" @click=${() => c.edit(job)}>Edit</button>
      <button type="button" class="btn" data-action="runs" @click=${() => void c.showRuns(id)}>Runs</button>
      <button type="button" class="btn" data-action="remove" ?disabled=${c.busy} @click=${() => void c.remove(id)}>Remove</button>
    </td>
  </tr>`;
}

function renderJobs(c: CronController) {
  const nowMs = Date.now();
  return html`
    <div class="card cron__jobs">
      <div class="cron__filters">
        <input type="search" name="query" placeholder="Search jobs" .value=${c.filters.query}
          @change=${(e: Event) => void c.setFilters({ query: inputValue(e) })} />
        ${filterSelect(c, 'enabled', ['all', 'enabled', 'disabled'])}
        ${filterSelect(c, 'scheduleKind', ['all', 'at', 'every', 'cron'])}
        ${filterSelect(c, 'lastStatus', ['all', 'ok', 'error', 'skipped', 'never'])}
      </div>
      ${c.jobs.entries.length === 0 ? html`<p class="muted">No scheduled jobs.</p>` : html`
        <div class="data-table"><table>
          <thead><tr>
            ${sortHeader(c, 'name', 'Name')}<th>Schedule</th>${sortHeader(c, 'nextRunAtMs', 'Next run')}${sortHeader(c, 'lastRunAtMs', 'Last run')}
            <th>Last status</th><th>Enabled</th><th></th>
          </tr></thead>
          <tbody>${c.jobs.entries.map((job) => renderJob(c, job, nowMs))}</tbody>
        </table></div>
        <div class="data-table__pager">
          <span>${c.jobs.entries.length} of ${c.jobs.total} jobs</span>
          ${c.jobs.nextOffset !== null ? html`<button type="button" class="btn" data-action="more-jobs" @click=${() => void c.loadMoreJobs()}>Load more</button>` : nothing}
        </div>
      `}
    </div>
  `;
}

function renderRuns(c: CronController) {
  return html`
    <div class="card cron__runs">
      <h3>Run history · ${c.runsJobId === null ? 'all jobs' : c.runsJobId}
        ${c.runsJobId !== null ? html`<button type="button" class="btn" data-action="all-runs" @click=${() => void c.showRuns(null)}>All jobs</button>` : nothing}
      </h3>
      ${c.runs.entries.length === 0 ? html`<p class="muted">No runs yet.</p>` : html`
        <div class="data-table"><table>
          <thead><tr><th>When</th><th>Job</th><th>Status</th><th>Result</th><th>Duration</th></tr></thead>
          <tbody>${c.runs.entries.map((run) => html`<tr data-run-job=${asText(run.jobId)}>
            <td>${formatMoment(num(run.ts))}</td>
            <td>${asText(run.jobName) || asText(run.jobId)}</td>
            <td data-field="status">${asText(run.status)}</td>
            <td>${asText(run.error) || asText(run.summary)}</td>
            <td>${formatDuration(num(run.durationMs))}</td>
          </tr>`)}</tbody>
        </table></div>
        ${c.runs.nextOffset !== null ? html`<button type="button" class="btn" data-action="more-runs" @click=${() => void c.loadMoreRuns()}>Load more</button>` : nothing}
      `}
    </div>
  `;
}

export function renderCron(controller: CronController) {
  return html`
    <section class="view view--cron" data-view="cron">
      ${renderDangerCallout(controller.error)}
      ${renderStatus(controller)}
      ${renderForm(controller)}
      ${renderJobs(controller)}
      ${renderRuns(controller)}
    </section>
  `;
}
