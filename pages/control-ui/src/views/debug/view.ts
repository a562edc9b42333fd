// The debug view: the gateway's snapshots, the event log, and a manual call
// of any method the hello listed.
import { html, nothing } from 'lit';
import { formatNumber, formatTimeOfDay, t } from '../../i18n/i18n';
import type { EventLogEntry } from '../../gateway/event-log';
import { renderDangerCallout } from '../../ui/callout';
import { renderEmptyState } from '../../ui/empty-state';
import { securityAuditSummary, type DebugController } from './controller';
import { stateOption } from '../../ui/state-option';
import { guardedRow, rowErrorItem } from '../../ui/row-guard';

export interface DebugContext {
  /** The methods the hello listed. */
  methods: readonly string[];
  eventLog: readonly EventLogEntry[];
  /** The health of the hello's snapshot, shown until the view loads its own. */
  helloHealth: unknown;
}

// Every gateway event renders the page again: an object's text is made once
// (snapshots and logged events are replaced, never changed in place).
const jsonTexts = new WeakMap<object, string>();
function json(value: unknown): string {
  if (typeof value !== 'object' || value === null) return JSON.stringify(value, null, 2) ?? 'null';
  let text = jsonTexts.get(value);
  if (text === undefined) {
    text = JSON.stringify(value, null, 2) ?? 'null';
    jsonTexts.set(value, text);
  }
  return text;
}

function renderSnapshot(name: 'status' | 'health' | 'heartbeat' | 'models', value: unknown) {
  return html`<section class="card debug__snapshot" data-snapshot=${name}><h3>${t(`debug.snapshots.${name}`)}</h3><pre class="mono">${json(value)}</pre></section>`;
}

function renderAudit(controller: DebugController) {
  const summary = securityAuditSummary(controller.status);
  if (!summary) return nothing;
  return html`<p class="debug__audit" data-section="security-audit">${t('debug.audit.title')}
    <span class="pill ${summary.critical > 0 ? 'pill--danger' : ''}">${t('debug.audit.critical', { count: formatNumber(summary.critical) })}</span>
    <span class="pill">${t('debug.audit.warn', { count: formatNumber(summary.warn) })}</span> <span class="pill">${t('debug.audit.info', { count: formatNumber(summary.info) })}</span></p>`;
}

function renderCall(controller: DebugController, methods: readonly string[]) {
  return html`<section class="card debug__call" data-section="call"><h3>${t('debug.call.title')}</h3>
    <form @submit=${(event: Event) => {
      event.preventDefault();
      void controller.call();
    }}>
      <select data-field="method" aria-label=${t('debug.call.method')} @change=${(event: Event) => controller.setCall({ method: (event.target as HTMLSelectElement).value })}>
        ${stateOption('', t('debug.call.chooseMethod'), controller.callMethod === '')}
        ${[...methods].sort().map((method) => stateOption(method, method, method === controller.callMethod))}
      </select>
      <textarea class="mono" data-field="params" rows="4" aria-label=${t('debug.call.params')} .value=${controller.callParams}
        @input=${(event: Event) => controller.setCall({ params: (event.target as HTMLTextAreaElement).value })}></textarea>
      <button type="submit" class="btn btn--primary" data-action="call" ?disabled=${controller.calling || controller.callMethod === ''}>${t('debug.call.submit')}</button>
    </form>
    ${renderDangerCallout(controller.callError)}
    ${controller.callResult !== null ? html`<pre class="mono debug__result">${controller.callResult}</pre>` : nothing}
  </section>`;
}

function renderEventLog(eventLog: readonly EventLogEntry[]) {
  return html`<section class="card debug__events" data-section="events"><h3>${t('debug.eventLog')}</h3>
    ${eventLog.length === 0 ? renderEmptyState(t('debug.noEvents')) : html`<ul>
      ${eventLog.map((entry) => guardedRow(() => html`<li><span class="mono">${formatTimeOfDay(entry.ts)}</span> <strong>${entry.event}</strong>
        <pre class="mono">${json(entry.payload)}</pre></li>`, rowErrorItem))}</ul>`}
  </section>`;
}

export function renderDebug(controller: DebugController, context: DebugContext) {
  return html`
    <div class="view view--debug" data-view="debug">
      <div class="debug__toolbar">
        <button type="button" class="btn" data-action="refresh" ?disabled=${controller.loading} @click=${() => void controller.load()}>${t('common.refresh')}</button>
      </div>
      ${renderDangerCallout(controller.error)}
      ${renderAudit(controller)}
      <div class="debug__grid">
        ${renderSnapshot('status', controller.status)}
        ${renderSnapshot('health', controller.health ?? context.helloHealth)}
        ${renderSnapshot('heartbeat', controller.heartbeat)}
        ${renderSnapshot('models', controller.models)}
      </div>
      ${renderCall(controller, context.methods)}
      ${renderEventLog(context.eventLog)}
    </div>`;
}
