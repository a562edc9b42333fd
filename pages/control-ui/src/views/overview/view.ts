// The overview: gateway access, the snapshot, counts, notes and hints, and
// a card per gateway answer. A failed answer shows its error in its own
// card; the others render as usual.
import { html, nothing } from 'lit';
import { formatNumber, t, tCount } from '../../i18n/i18n';
import { SUPPORTED_LOCALES, languageLabelKey } from '../../i18n/locales';
import { renderDangerCallout } from '../../ui/callout';
import { formatDuration, formatMoment, formatRelative } from '../format-time';
import { parseLogLine } from '../logs/log-entries';
import { logTimeText } from '../logs/log-rows';
import { costText, countText } from '../usage/format';
import type { OverviewController, OverviewSource } from './controller';
import { cronSummary, hintText, listLength, recentInstanceCount, sessionCount, usageTotals, type CronSummary } from './overview-summary';
import { stateOption } from '../../ui/state-option';
import { guardedRow, rowErrorBlock } from '../../ui/row-guard';

const inputValue = (event: Event) => (event.target as HTMLInputElement).value;

/** A value from one answer, or that answer's error in its place. */
function fromSlot(c: OverviewController, sources: OverviewSource[], show: () => unknown) {
  const failed = sources.map((s) => c.slot(s)).find((slot) => slot?.error);
  if (failed) return html`<span class="overview__failed callout callout--danger" data-failed=${sources.join(' ')}>${failed.error}</span>`;
  if (sources.some((s) => c.slot(s) === undefined)) return html`<span class="muted">…</span>`;
  return show();
}

function stat(label: string, value: unknown, source: string) {
  return html`<div class="overview__stat" data-stat=${source}><span class="muted">${label}</span><strong>${value}</strong></div>`;
}

function renderAccess(c: OverviewController) {
  const access = c.access();
  const secrets = !c.usesTrustedProxy();
  const locale = c.currentLocale();
  return html`
    <form class="card overview__access" @submit=${(e: Event) => {
      e.preventDefault();
      c.connect();
    }}>
      <h3>${t('overview.access.title')}</h3>
      <label class="field"><span class="field__label">${t('overview.access.wsUrl')}</span>
        <input name="gatewayUrl" .value=${access.gatewayUrl} @input=${(e: Event) => c.editAccess({ gatewayUrl: inputValue(e) })} /></label>
      ${secrets ? html`
        <label class="field"><span class="field__label">${t('overview.access.token')}</span>
          <input name="token" type="password" autocomplete="off" .value=${access.token} @input=${(e: Event) => c.editAccess({ token: inputValue(e) })} /></label>
        <label class="field"><span class="field__label">${t('overview.access.password')}</span>
          <input name="password" type="password" autocomplete="off" .value=${access.password} @input=${(e: Event) => c.editAccess({ password: inputValue(e) })} /></label>
      ` : nothing}
      <label class="field"><span class="field__label">${t('overview.access.sessionKey')}</span>
        <input name="sessionKey" .value=${access.sessionKey} @input=${(e: Event) => c.editAccess({ sessionKey: inputValue(e) })} /></label>
      <label class="field"><span class="field__label">${t('overview.access.language')}</span>
        <select name="locale" @change=${(e: Event) => void c.setLocale(inputValue(e))}>
          ${SUPPORTED_LOCALES.map((id) => stateOption(id, t(languageLabelKey(id)), id === locale))}
        </select></label>
      <div class="overview__access-actions">
        <button type="submit" class="btn btn--primary" data-action="connect">${t('common.connect')}</button>
        <button type="button" class="btn" data-action="refresh" ?disabled=${c.loading} @click=${() => void c.load()}>${t('common.refresh')}</button>
      </div>
    </form>
  `;
}

function renderSnapshot(c: OverviewController, nowMs: number) {
  const { uptimeMs, tickIntervalMs } = c.helloFacts(nowMs);
  return html`
    <div class="card overview__snapshot">
      <h3>${t('overview.snapshot.title')}</h3>
      ${stat(t('overview.snapshot.status'), fromSlot(c, ['health'], () => t((c.slot('health')?.data as { ok?: boolean } | null)?.ok === false ? 'overview.snapshot.degraded' : 'overview.snapshot.ok')), 'health')}
      ${stat(t('overview.snapshot.uptime'), formatDuration(uptimeMs), 'uptime')}
      ${stat(t('overview.snapshot.tickInterval'), tickIntervalMs === null ? t('common.notAvailable') : t('overview.snapshot.milliseconds', { ms: formatNumber(tickIntervalMs) }), 'tick')}
      ${stat(t('overview.snapshot.lastChannelRefresh'), fromSlot(c, ['channels'], () => {
        const ts = (c.slot('channels')?.data as { ts?: unknown } | null)?.ts;
        return formatRelative(typeof ts === 'number' ? ts : null, nowMs);
      }), 'channels')}
    </div>
  `;
}

function nextWakeText(cron: CronSummary, nowMs: number): string {
  if (cron.nextWakeAtMs === null) return t('overview.counts.noWake');
  const when = formatRelative(cron.nextWakeAtMs, nowMs);
  return cron.nextJobName ? t('overview.counts.nextWakeOf', { when, job: cron.nextJobName }) : t('overview.counts.nextWake', { when });
}

function renderCounts(c: OverviewController, nowMs: number) {
  return html`
    <div class="card overview__counts">
      <h3>${t('overview.counts.title')}</h3>
      ${stat(t('overview.counts.instances'), fromSlot(c, ['presence'], () => formatNumber(recentInstanceCount(c.slot('presence')?.data, nowMs))), 'presence')}
      ${stat(t('overview.counts.sessions'), fromSlot(c, ['sessions'], () => formatNumber(sessionCount(c.slot('sessions')?.data) ?? Number.NaN)), 'sessions')}
      ${stat(t('overview.counts.cronJobs'), fromSlot(c, ['cronStatus', 'cronList'], () => {
        const cron = cronSummary(c.slot('cronStatus')?.data, c.slot('cronList')?.data);
        return html`${formatNumber(cron.jobs ?? Number.NaN)}${cron.enabled === false ? ` ${t('overview.counts.schedulerOff')}` : ''}
          <span class="muted" title=${formatMoment(cron.nextWakeAtMs)}>${nextWakeText(cron, nowMs)}</span>`;
      }), 'cron')}
      ${stat(t('overview.counts.models'), fromSlot(c, ['models'], () => formatNumber(listLength(c.slot('models')?.data, 'models') ?? Number.NaN)), 'models')}
      ${stat(t('overview.counts.skills'), fromSlot(c, ['skills'], () => formatNumber(listLength(c.slot('skills')?.data, 'skills') ?? Number.NaN)), 'skills')}
      ${stat(t('overview.counts.usage'), fromSlot(c, ['usage', 'cost'], () => {
        const totals = usageTotals(c.slot('usage')?.data, c.slot('cost')?.data);
        const none = t('common.notAvailable');
        return tCount('overview.counts.usageValue', totals.tokens ?? 0, { tokens: totals.tokens === null ? none : countText(totals.tokens), cost: totals.cost === null ? none : costText(totals.cost) });
      }), 'usage')}
      ${stat(t('overview.counts.lastHeartbeat'), fromSlot(c, ['heartbeat'], () => {
        const ts = (c.slot('heartbeat')?.data as { ts?: unknown } | null)?.ts;
        return typeof ts === 'number' ? formatRelative(ts, nowMs) : t('overview.counts.noHeartbeat');
      }), 'heartbeat')}
      ${stat(t('overview.counts.gatewayVersion'), fromSlot(c, ['status'], () => {
        const version = (c.slot('status')?.data as { version?: unknown } | null)?.version;
        return typeof version === 'string' ? version : t('common.notAvailable');
      }), 'status')}
    </div>
  `;
}

function renderNotes(c: OverviewController) {
  const hints = c.hints();
  return html`
    <div class="card overview__notes">
      <h3>${t('overview.notes.title')}</h3>
      ${hints.map((hint) => html`<p class="callout callout--warn" data-hint=${hint}>${hintText(hint)}</p>`)}
      <ul>
        <li>${t('overview.notes.storage')}</li>
        <li>${t('overview.notes.tabs')}</li>
      </ul>
    </div>
  `;
}

// A line of the file log as its time, level and message; a line that is no
// JSON record shows as written.
function renderLogLine(raw: string, index: number) {
  const entry = parseLogLine(raw, index);
  return html`<div class="overview__log-line log-row--${entry.level ?? 'plain'}">${entry.time === null ? nothing : html`<span class="overview__log-time" title=${entry.atMs === null ? '' : formatMoment(entry.atMs)}>${logTimeText(entry)}</span> `}${entry.level === null ? nothing : html`<span class="overview__log-level">${entry.level}</span> `}<span class="overview__log-message">${entry.message}</span></div>`;
}

function renderLogs(c: OverviewController) {
  return html`
    <div class="card overview__logs">
      <h3>${t('overview.logs.title')}</h3>
      ${fromSlot(c, ['logs'], () => (c.logLines.length === 0
        ? html`<p class="muted">${t('overview.logs.empty')}</p>`
        : html`<div class="mono overview__log-lines">${c.logLines.slice(-20).map((raw, index) => guardedRow(() => renderLogLine(raw, index), rowErrorBlock))}</div>`))}
    </div>
  `;
}

export function renderOverview(controller: OverviewController) {
  const nowMs = Date.now();
  return html`
    <section class="view view--overview" data-view="overview">
      ${renderDangerCallout(controller.error)}
      <div class="overview__grid">
        ${renderAccess(controller)}
        ${renderSnapshot(controller, nowMs)}
        ${renderCounts(controller, nowMs)}
        ${renderNotes(controller)}
        ${renderLogs(controller)}
      </div>
    </section>
  `;
}
