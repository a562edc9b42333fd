// The scheduled jobs view: a render function of its controller's state. The
// chunk's entry (renderCron).
import { html, nothing } from 'lit';
import { live } from 'lit/directives/live.js';
import { formatNumber, shownText, t, tCount } from '../../i18n/i18n';
import { renderDangerCallout } from '../../ui/callout';
import { renderDiscardConfirmation } from '../../ui/discard-confirmation';
import { formatDuration, formatMoment, formatRelative } from '../format-time';
import type { CronController, CronJobFilters, CronSortKey } from './controller';
import type { CronForm } from './cron-form';
import { asObject, asText } from '../json-values';
import { stateOption, withStateChoice } from '../../ui/state-option';
import { keyedList } from '../../ui/keyed-list';
import { guardedRow, rowErrorCells } from '../../ui/row-guard';

type Json = Record<string, unknown>;

const num = (value: unknown) => (typeof value === 'number' ? value : null);
const inputValue = (event: Event) => (event.target as HTMLInputElement).value;

function describeSchedule(schedule: Json): string {
  if (schedule.kind === 'at') {
    const at = Date.parse(asText(schedule.at));
    return t('cron.schedule.at', { time: Number.isNaN(at) ? t('common.invalidDate') : formatMoment(at) });
  }
  if (schedule.kind === 'every') return t('cron.schedule.every', { interval: formatDuration(num(schedule.everyMs)) });
  if (schedule.kind !== 'cron') return '';
  const expr = asText(schedule.expr);
  return schedule.tz ? t('cron.schedule.cronInZone', { expr, zone: asText(schedule.tz) }) : t('cron.schedule.cron', { expr });
}

function renderStatus(c: CronController) {
  const s = c.status;
  const nextWake = num(s?.nextWakeAtMs);
  return html`
    <div class="card cron__status">
      <div><span class="muted">${t('cron.status.scheduler')}</span> <strong data-field="enabled">${s
        ? t(s.enabled === false ? 'cron.status.disabled' : 'cron.status.enabled') : t('common.notAvailable')}</strong></div>
      <div><span class="muted">${t('cron.status.jobs')}</span> <strong data-field="jobs">${formatNumber(num(s?.jobs) ?? Number.NaN)}</strong></div>
      <div><span class="muted">${t('cron.status.nextWake')}</span> <strong title=${formatMoment(nextWake)}>${formatRelative(nextWake, Date.now())}</strong></div>
      <button type="button" class="btn" data-action="refresh" ?disabled=${c.loading} @click=${() => void c.load()}>${c.loading ? t('common.loading') : t('common.refresh')}</button>
    </div>
  `;
}

// ---- the form

function field(c: CronController, key: keyof CronForm, label: string, control: unknown) {
  const error = c.formErrors[key];
  return html`<label class="field" data-field=${key}>
    <span class="field__label">${label}</span>
    ${control}
    ${error ? html`<span class="field__error">${shownText(error)}</span>` : nothing}
  </label>`;
}

function textInput(c: CronController, key: keyof CronForm, label: string, placeholder = '') {
  return field(c, key, label, html`<input name=${key} placeholder=${placeholder} .value=${String(c.form[key])}
    @input=${(e: Event) => c.updateForm({ [key]: inputValue(e) })} />`);
}

function choice<T extends string>(c: CronController, key: keyof CronForm, label: string, options: [T, string][]) {
  return field(c, key, label, html`<select name=${key} @change=${(e: Event) => c.updateForm({ [key]: inputValue(e) })}>
    ${withStateChoice(options, String(c.form[key])).map(([value, text]) => stateOption(value, text, c.form[key] === value))}
  </select>`);
}

function renderScheduleFields(c: CronController) {
  const f = c.form;
  if (f.scheduleKind === 'at') {
    return field(c, 'scheduleAt', t('cron.form.runAt'), html`<input type="datetime-local" step="1" name="scheduleAt" .value=${f.scheduleAt}
      @input=${(e: Event) => c.updateForm({ scheduleAt: inputValue(e) })} />`);
  }
  if (f.scheduleKind === 'every') {
    return html`${textInput(c, 'everyAmount', t('cron.form.every'))}
      ${choice(c, 'everyUnit', t('cron.form.unit'), [['seconds', t('cron.form.seconds')], ['minutes', t('cron.form.minutes')], ['hours', t('cron.form.hours')], ['days', t('cron.form.days')]])}`;
  }
  return html`${textInput(c, 'cronExpr', t('cron.form.cronExpr'), '0 9 * * 1-5')}${textInput(c, 'cronTz', t('cron.form.timeZone'), t('cron.form.localZone'))}`;
}

function renderDeliveryFields(c: CronController) {
  const f = c.form;
  if (f.payloadKind !== 'agentTurn') return nothing;
  return html`
    ${textInput(c, 'timeoutSeconds', t('cron.form.timeout'), t('cron.form.defaultValue'))}
    <label class="check"><input type="checkbox" name="deliver" .checked=${f.deliver}
      @change=${(e: Event) => c.updateForm({ deliver: (e.target as HTMLInputElement).checked })} /> ${t('cron.form.deliver')}</label>
    ${f.deliver ? html`
      ${choice(c, 'deliveryChannel', t('cron.form.channel'), c.deliveryChannels.map((ch): [string, string] => [ch, ch === 'last' ? t('cron.form.lastChannel') : ch]))}
      ${textInput(c, 'deliveryTo', t('cron.form.to'), t('cron.form.defaultRecipient'))}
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
      <h3>${c.editingId === null ? t('cron.form.newJob') : t('cron.form.editJob', { id: c.editingId })}</h3>
      <fieldset class="cron__form-grid" ?disabled=${c.submitting}>
        ${textInput(c, 'name', t('cron.form.name'))}
        ${textInput(c, 'description', t('cron.form.description'))}
        ${textInput(c, 'agentId', t('cron.form.agent'), t('cron.form.defaultValue'))}
        <label class="check"><input type="checkbox" name="enabled" .checked=${f.enabled}
          @change=${(e: Event) => c.updateForm({ enabled: (e.target as HTMLInputElement).checked })} /> ${t('cron.form.enabled')}</label>
        ${choice(c, 'scheduleKind', t('cron.form.schedule'), [
          ['at', t('cron.form.scheduleAt')], ['every', t('cron.form.scheduleEvery')], ['cron', t('cron.form.scheduleCron')],
        ])}
        ${renderScheduleFields(c)}
        ${choice(c, 'payloadKind', t('cron.form.does'), [['systemEvent', t('cron.form.systemEvent')], ['agentTurn', t('cron.form.agentTurn')]])}
        ${field(c, 'payloadText', t(f.payloadKind === 'systemEvent' ? 'cron.form.text' : 'cron.form.message'), html`<textarea name="payloadText" rows="2" .value=${f.payloadText}
          @input=${(e: Event) => c.updateForm({ payloadText: inputValue(e) })}></textarea>`)}
        ${choice(c, 'wakeMode', t('cron.form.wake'), [['now', t('cron.form.wakeNow')], ['next-heartbeat', t('cron.form.wakeNextHeartbeat')]])}
        ${renderDeliveryFields(c)}
      </fieldset>
      <div class="cron__form-actions">
        <button type="submit" class="btn btn--primary" data-action="submit" ?disabled=${c.busy}>${t(c.editingId === null ? 'cron.form.add' : 'cron.form.save')}</button>
        ${c.editingId !== null ? html`<button type="button" class="btn" @click=${() => c.resetForm()}>${t('common.cancel')}</button>` : nothing}
      </div>
    </form>
  `;
}

// ---- jobs and runs

// Each choice of a filter with the key of its text, under the filter's name
// ("all" alone does not say what it filters).
function filterSelect<K extends keyof CronJobFilters>(c: CronController, key: K, label: string, options: [CronJobFilters[K], string][]) {
  return html`<label class="field">
    <span class="field__label">${label}</span>
    <select name=${key} @change=${(e: Event) => void c.setFilters({ [key]: inputValue(e) } as Partial<CronJobFilters>)}>
      ${options.map(([value, textKey]) => stateOption(value, t(textKey), c.filters[key] === value))}
    </select>
  </label>`;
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
    <td data-field="lastStatus" title=${asText(state.lastError)}>${asText(state.lastStatus) || t('cron.jobs.never')}</td>
    <td><input type="checkbox" aria-label=${t('cron.jobs.enabled')} .checked=${live(job.enabled !== false)} ?disabled=${c.busy}
      @change=${(e: Event) => void c.setEnabled(id, (e.target as HTMLInputElement).checked)} /></td>
    <td data-key="actions"><span class="cron__actions">
      <button type="button" class="btn" data-action="run" ?disabled=${c.busy} @click=${() => void c.runNow(id)}>${t('cron.jobs.runNow')}</button>
      <button type="button" class="btn" data-action="edit" @click=${() => void c.chooseJob(job)}>${t('common.edit')}</button>
      <button type="button" class="btn" data-action="runs" @click=${() => void c.showRuns(id)}>${t('cron.jobs.runs')}</button>
      <button type="button" class="btn" data-action="remove" ?disabled=${c.busy} @click=${() => void c.remove(id)}>${t('common.remove')}</button>
    </span></td>
  </tr>`;
}

function renderJobs(c: CronController) {
  const nowMs = Date.now();
  return html`
    <div class="card cron__jobs">
      <div class="cron__filters">
        <input type="search" name="query" placeholder=${t('cron.filters.search')} .value=${c.filters.query}
          @change=${(e: Event) => void c.setFilters({ query: inputValue(e) })} />
        ${filterSelect(c, 'enabled', t('cron.filters.enabled'), [
          ['all', 'cron.filters.all'], ['enabled', 'cron.filters.enabledOnly'], ['disabled', 'cron.filters.disabledOnly'],
        ])}
        ${filterSelect(c, 'scheduleKind', t('cron.filters.scheduleKind'), [
          ['all', 'cron.filters.all'], ['at', 'cron.filters.at'], ['every', 'cron.filters.every'], ['cron', 'cron.filters.cron'],
        ])}
        ${filterSelect(c, 'lastStatus', t('cron.filters.lastStatus'), [
          ['all', 'cron.filters.all'], ['ok', 'cron.filters.ok'], ['error', 'cron.filters.error'], ['skipped', 'cron.filters.skipped'],
          ['never', 'cron.filters.never'],
        ])}
      </div>
      ${c.jobs.entries.length === 0 ? html`<p class="muted">${t('cron.jobs.empty')}</p>` : html`
        <div class="data-table"><table>
          <thead><tr>
            ${sortHeader(c, 'name', t('cron.jobs.name'))}<th>${t('cron.jobs.schedule')}</th>
            ${sortHeader(c, 'nextRunAtMs', t('cron.jobs.nextRun'))}${sortHeader(c, 'lastRunAtMs', t('cron.jobs.lastRun'))}
            <th>${t('cron.jobs.lastStatus')}</th><th>${t('cron.jobs.enabled')}</th><th data-key="actions"></th>
          </tr></thead>
          <tbody>${keyedList(c.jobs.entries, (job) => asText(job.id), (job) => renderJob(c, job, nowMs), rowErrorCells(7))}</tbody>
        </table></div>
        <div class="data-table__pager">
          <span>${tCount('cron.jobs.shownOf', c.jobs.total, { shown: formatNumber(c.jobs.entries.length), total: formatNumber(c.jobs.total) })}</span>
          ${c.jobs.nextOffset !== null ? html`<button type="button" class="btn" data-action="more-jobs" @click=${() => void c.loadMoreJobs()}>${t('common.loadMore')}</button>` : nothing}
        </div>
      `}
    </div>
  `;
}

function renderRuns(c: CronController) {
  return html`
    <div class="card cron__runs">
      <h3>${t('cron.runs.title', { scope: c.runsJobId ?? t('cron.runs.allJobs') })}
        ${c.runsJobId !== null ? html`<button type="button" class="btn" data-action="all-runs" @click=${() => void c.showRuns(null)}>${t('cron.runs.showAll')}</button>` : nothing}
      </h3>
      ${c.runs.entries.length === 0 ? html`<p class="muted">${t('cron.runs.empty')}</p>` : html`
        <div class="data-table"><table>
          <thead><tr><th>${t('cron.runs.when')}</th><th>${t('cron.runs.job')}</th><th>${t('cron.runs.status')}</th><th>${t('cron.runs.result')}</th><th>${t('cron.runs.duration')}</th></tr></thead>
          <tbody>${c.runs.entries.map((run) => guardedRow(() => html`<tr data-run-job=${asText(run.jobId)}>
            <td>${formatMoment(num(run.ts))}</td>
            <td>${asText(run.jobName) || asText(run.jobId)}</td>
            <td data-field="status">${asText(run.status)}</td>
            <td>${asText(run.error) || asText(run.summary)}</td>
            <td>${formatDuration(num(run.durationMs))}</td>
          </tr>`, rowErrorCells(5)))}</tbody>
        </table></div>
        ${c.runs.nextOffset !== null ? html`<button type="button" class="btn" data-action="more-runs" @click=${() => void c.loadMoreRuns()}>${t('common.loadMore')}</button>` : nothing}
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
      ${renderDiscardConfirmation(controller.question, 'cron-discard')}
    </section>
  `;
}
