// The overview: gateway access, the snapshot, counts, notes and hints, and
// a card per gateway answer. A failed answer shows its error in its own
// card; the others render as usual.
import { html, nothing } from 'lit';
import { t } from '../../i18n/i18n';
import { SUPPORTED_LOCALES, languageLabelKey } from '../../i18n/locales';
import { renderDangerCallout } from '../../ui/callout';
import { formatDuration, formatMoment, formatRelative } from '../format-time';
import type { OverviewController, OverviewSource } from './controller';
import { HINT_TEXTS, cronSummary, listLength, recentInstanceCount, sessionCount, usageTotals } from './overview-summary';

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
      <h3>Gateway access</h3>
      <label class="field"><span class="field__label">${t('overview.access.wsUrl')}</span>
        <input name="gatewayUrl" .value=${access.gatewayUrl} @input=${(e: Event) => c.editAccess({ gatewayUrl: inputValue(e) })} /></label>
      ${secrets ? html`
        <label class="field"><span class="field__label">${t('overview.access.token')}</span>
          <input name="token" type="password" autocomplete="off" .value=${access.token} @input=${(e: Event) => c.editAccess({ token: inputValue(e) })} /></label>
        <label class="field"><span class="field__label">${t('overview.access.password')}</span>
          <input name="password" type="password" autocomplete="off" .value=${access.password} @input=${(e: Event) => c.editAccess({ password: inputValue(e) })} /></label>
      ` : nothing}
      <label class="field"><span class="field__label">Default session key</span>
        <input name="sessionKey" .value=${access.sessionKey} @input=${(e: Event) => c.editAccess({ sessionKey: inputValue(e) })} /></label>
      <label class="field"><span class="field__label">Language</span>
        <select name="locale" @change=${(e: Event) => void c.setLocale(inputValue(e))}>
          ${SUPPORTED_LOCALES.map((id) => html`<option value=${id} ?selected=${id === locale}>${t(languageLabelKey(id))}</option>`)}
        </select></label>
      <div class="overview__access-actions">
        <button type="submit" class="btn btn--primary" data-action="connect">${t('common.connect')}</button>
        <button type="button" class="btn" data-action="refresh" ?disabled=${c.loading} @click=${() => void c.load()}>Refresh</button>
      </div>
    </form>
  `;
}

function renderSnapshot(c: OverviewController, nowMs: number) {
  const { uptimeMs, tickIntervalMs } = c.helloFacts();
  return html`
    <div class="card overview__snapshot">
      <h3>Snapshot</h3>
      ${stat('Status', fromSlot(c, ['health'], () => ((c.slot('health')?.data as { ok?: boolean } | null)?.ok === false ? 'degraded' : 'ok')), 'health')}
      ${stat('Uptime', formatDuration(uptimeMs), 'uptime')}
      ${stat('Tick interval', tickIntervalMs === null ? 'n/a' : `${tickIntervalMs} ms`, 'tick')}
      ${stat('Last channel refresh', fromSlot(c, ['channels'], () => {
        const ts = (c.slot('channels')?.data as { ts?: unknown } | null)?.ts;
        return formatRelative(typeof ts === 'number' ? ts : null, nowMs);
      }), 'channels')}
    </div>
  `;
}

function renderCounts(c: OverviewController, nowMs: number) {
  return html`
    <div class="card overview__counts">
      <h3>Counts</h3>
      ${stat('Instances (last 5 minutes)', fromSlot(c, ['presence'], () => recentInstanceCount(c.slot('presence')?.data, nowMs)), 'presence')}
      ${stat('Sessions', fromSlot(c, ['sessions'], () => sessionCount(c.slot('sessions')?.data) ?? 'n/a'), 'sessions')}
      ${stat('Scheduled jobs', fromSlot(c, ['cronStatus', 'cronList'], () => {
        const cron = cronSummary(c.slot('cronStatus')?.data, c.slot('cronList')?.data);
        const wake = cron.nextWakeAtMs === null ? 'no wake planned' : `next wake ${formatRelative(cron.nextWakeAtMs, nowMs)}${cron.nextJobName ? ` (${cron.nextJobName})` : ''}`;
        return html`${cron.jobs ?? 'n/a'}${cron.enabled === false ? ' (scheduler off)' : ''} <span class="muted" title=${formatMoment(cron.nextWakeAtMs)}>${wake}</span>`;
      }), 'cron')}
      ${stat('Models', fromSlot(c, ['models'], () => listLength(c.slot('models')?.data, 'models') ?? 'n/a'), 'models')}
      ${stat('Skills', fromSlot(c, ['skills'], () => listLength(c.slot('skills')?.data, 'skills') ?? 'n/a'), 'skills')}
      ${stat('Usage (7 days)', fromSlot(c, ['usage', 'cost'], () => {
        const totals = usageTotals(c.slot('usage')?.data, c.slot('cost')?.data);
        return `${totals.tokens ?? 'n/a'} tokens · ${totals.cost === null ? 'n/a' : `$${totals.cost.toFixed(2)}`}`;
      }), 'usage')}
      ${stat('Last heartbeat', fromSlot(c, ['heartbeat'], () => {
        const ts = (c.slot('heartbeat')?.data as { ts?: unknown } | null)?.ts;
        return typeof ts === 'number' ? formatRelative(ts, nowMs) : 'none yet';
      }), 'heartbeat')}
      ${stat('Gateway version', fromSlot(c, ['status'], () => {
        const version = (c.slot('status')?.data as { version?: unknown } | null)?.version;
        return typeof version === 'string' ? version : 'n/a';
      }), 'status')}
    </div>
  `;
}

function renderNotes(c: OverviewController) {
  const hints = c.hints();
  return html`
    <div class="card overview__notes">
      <h3>Notes</h3>
      ${hints.map((hint) => html`<p class="callout callout--warn" data-hint=${hint}>${HINT_TEXTS[hint]}</p>`)}
      <ul>
        <li>The token and the gateway URL are kept per gateway in this browser; the password only until the page closes.</li>
        <li>Sessions, scheduled jobs and usage have tabs of their own with the full lists.</li>
      </ul>
    </div>
  `;
}

function renderLogs(c: OverviewController) {
  return html`
    <div class="card overview__logs">
      <h3>Recent log lines</h3>
      ${fromSlot(c, ['logs'], () => (c.logLines.length === 0
        ? html`<p class="muted">No log lines.</p>`
        : html`<pre class="mono overview__log-lines">${c.logLines.slice(-20).join('\n')}</pre>`))}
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
