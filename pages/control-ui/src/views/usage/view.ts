// The usage view: a render function of the usage controller's state. Totals
// and charts follow the rows the query leaves, and the export writes exactly
// those rows.
import { html, nothing } from 'lit';
import { styleMap } from 'lit/directives/style-map.js';
import { shownText, t, tCount } from '../../i18n/i18n';
import { renderDangerCallout } from '../../ui/callout';
import { downloadText } from '../../ui/download';
import { renderEmptyState } from '../../ui/empty-state';
import type { UsageController } from './controller';
import { compactNumber, costText, countText, timeText } from './format';
import { browserUtcOffsetText, type UsageTimeZone } from './time-zone';
import './usage-chart';
import { dailyChart, sessionChart } from './usage-charts';
import type { UsageSession } from './usage-data';
import type { ExportFormat } from './usage-export';
import type { QueryKey } from './usage-query';
import type { UsageSortKey } from './usage-totals';
import './usage.css';
import { stateOption } from '../../ui/state-option';
import { keyedList } from '../../ui/keyed-list';
import { guardedRow, rowErrorCells, rowErrorItem } from '../../ui/row-guard';

export interface UsageViewActions {
  /** Opens the session in the chat; the detail offers it when given. */
  openChat?(sessionKey: string): void;
}

/** An example of the query language: its keys read the same in every language. */
export const QUERY_PLACEHOLDER = 'agent:main channel:telegram mintokens:10k key:agent:*:cron:* has:errors';

const distinct = (sessions: readonly UsageSession[], pick: (session: UsageSession) => string) =>
  [...new Set(sessions.map(pick).filter((value) => value !== ''))].sort();

function renderFilterSelect(usage: UsageController, key: QueryKey, label: string, values: string[]) {
  if (values.length === 0) return nothing;
  return html`<select class="usage__filter" aria-label=${label} data-filter=${key}
    @change=${(event: Event) => {
      const select = event.target as HTMLSelectElement;
      if (select.value !== '') usage.addFilter(key, select.value);
      select.value = '';
    }}>
    <option value="">${label}</option>
    ${values.map((value) => html`<option value=${value}>${value}</option>`)}
  </select>`;
}

function renderControls(usage: UsageController) {
  const zoneLabel = (zone: UsageTimeZone) => (zone === 'utc' ? t('usage.zoneUtc') : t('usage.zoneLocal', { offset: browserUtcOffsetText(new Date()) }));
  return html`<div class="usage__controls">
    <label class="usage__field">${t('usage.from')}
      <input type="date" name="startDate" .value=${usage.startDate} max=${usage.endDate}
        @input=${(event: Event) => usage.setStartDate((event.target as HTMLInputElement).value)}>
    </label>
    <label class="usage__field">${t('usage.to')}
      <input type="date" name="endDate" .value=${usage.endDate} min=${usage.startDate}
        @input=${(event: Event) => usage.setEndDate((event.target as HTMLInputElement).value)}>
    </label>
    <label class="usage__field">${t('usage.timeZone')}
      <select name="timeZone" @change=${(event: Event) => usage.setTimeZone((event.target as HTMLSelectElement).value as UsageTimeZone)}>
        ${(['local', 'utc'] as const).map((zone) => stateOption(zone, zoneLabel(zone), usage.timeZone === zone))}
      </select>
    </label>
    <button class="btn" ?disabled=${usage.loading} @click=${() => void usage.load()}>${usage.loading ? t('common.loading') : t('common.refresh')}</button>
  </div>`;
}

function renderQuery(usage: UsageController) {
  const all = usage.sessions ?? [];
  return html`<div class="usage__query">
    <input class="usage__query-input mono" type="search" name="query" spellcheck="false" placeholder=${QUERY_PLACEHOLDER}
      aria-label=${t('usage.query.label')} .value=${usage.query}
      @input=${(event: Event) => usage.setQuery((event.target as HTMLInputElement).value)}>
    ${renderFilterSelect(usage, 'agent', t('usage.query.agent'), distinct(all, (session) => session.agentId))}
    ${renderFilterSelect(usage, 'channel', t('usage.query.channel'), distinct(all, (session) => session.channel))}
    ${renderFilterSelect(usage, 'provider', t('usage.query.provider'), distinct(all, (session) => session.provider))}
    ${renderFilterSelect(usage, 'model', t('usage.query.model'), distinct(all, (session) => session.model))}
  </div>
  ${usage.queryError ? html`<div class="callout callout--warn usage__query-error" role="alert">${shownText(usage.queryError)}</div>` : nothing}`;
}

// A card's value longer than this many characters ("$1,111,111.10") takes a
// type small enough for all its characters to fit the card's width on one
// line (the stylesheet sizes it by --chars), so that it shows whole in the
// narrowest card and no digit wraps onto a line of its own.
const LONG_CARD_VALUE = 9;

function renderSummary(usage: UsageController, rows: UsageSession[]) {
  const totals = usage.totals(rows);
  const card = (label: string, value: string, detail = '') => html`<div class="usage__card">
    <div class="usage__card-label">${label}</div>${value.length > LONG_CARD_VALUE
      ? html`<div class="usage__card-value usage__card-value--long" style=${styleMap({ '--chars': String(value.length) })}>${value}</div>`
      : html`<div class="usage__card-value">${value}</div>`}
    ${detail ? html`<div class="usage__card-detail">${detail}</div>` : nothing}
  </div>`;
  const gateway = usage.cost?.totals;
  return html`<div class="usage__cards">
    ${card(t('usage.cards.sessions'), countText(totals.sessions), tCount('usage.cards.messages', totals.messages, { count: countText(totals.messages) }))}
    ${card(t('usage.cards.tokens'), compactNumber(totals.totalTokens), t('usage.cards.tokenParts', {
      input: compactNumber(totals.input), output: compactNumber(totals.output), cache: compactNumber(totals.cacheRead + totals.cacheWrite),
    }))}
    ${card(t('usage.cards.cost'), costText(totals.totalCost))}
    ${gateway ? card(t('usage.cards.wholeGateway'), costText(gateway.totalCost), tCount('usage.cards.gatewayTokens', gateway.totalTokens, { tokens: compactNumber(gateway.totalTokens) })) : nothing}
  </div>`;
}

function renderDays(usage: UsageController, rows: UsageSession[]) {
  const days = usage.days(rows);
  return html`<section class="usage__panel">
    <h3 class="usage__heading">${t('usage.days.title')}</h3>
    <brimvale-usage-chart class="usage__chart" data-chart="daily" .chart=${dailyChart(days, usage.timeZone)}></brimvale-usage-chart>
    <details class="usage__days">
      <summary>${t('usage.days.totals')}</summary>
      <table class="usage__table"><thead><tr><th>${t('usage.days.day')}</th><th>${t('usage.columns.tokens')}</th><th>${t('usage.columns.cost')}</th></tr></thead>
        <tbody>${days.map((day) => guardedRow(() => html`<tr><td>${day.date}</td><td>${countText(day.tokens)}</td><td>${costText(day.cost)}</td></tr>`, rowErrorCells(3)))}</tbody>
      </table>
    </details>
  </section>`;
}

// Each column's sort key (null: not sortable) and the key of its label.
const COLUMNS: { key: UsageSortKey | null; labelKey: string }[] = [
  { key: 'session', labelKey: 'usage.columns.session' },
  { key: null, labelKey: 'usage.columns.agent' },
  { key: null, labelKey: 'usage.columns.channel' },
  { key: null, labelKey: 'usage.columns.model' },
  { key: 'messages', labelKey: 'usage.columns.messages' },
  { key: 'tokens', labelKey: 'usage.columns.tokens' },
  { key: 'cost', labelKey: 'usage.columns.cost' },
  { key: 'updated', labelKey: 'usage.columns.updated' },
];

function renderSessions(usage: UsageController, rows: UsageSession[]) {
  const exportAs = (format: ExportFormat) => {
    const file = usage.exportFile(format);
    downloadText(file.fileName, file.text, file.mimeType);
  };
  const header = (column: (typeof COLUMNS)[number]) => {
    if (column.key === null) return html`<th>${t(column.labelKey)}</th>`;
    const key = column.key;
    const sorted = usage.sort.key === key;
    return html`<th aria-sort=${sorted ? (usage.sort.descending ? 'descending' : 'ascending') : 'none'}>
      <button class="usage__sort" data-sort=${key} @click=${() => usage.setSort(key)}>${t(column.labelKey)}${sorted ? (usage.sort.descending ? ' ↓' : ' ↑') : ''}</button>
    </th>`;
  };
  return html`<section class="usage__panel">
    <div class="usage__panel-head">
      <h3 class="usage__heading">${t('usage.bySession')} <span class="usage__count">${t('usage.shownOf', { shown: rows.length, total: usage.sessions?.length ?? 0 })}</span></h3>
      <button class="btn" data-export="csv" ?disabled=${rows.length === 0} @click=${() => exportAs('csv')}>${t('usage.exportCsv')}</button>
      <button class="btn" data-export="json" ?disabled=${rows.length === 0} @click=${() => exportAs('json')}>${t('usage.exportJson')}</button>
    </div>
    ${rows.length === 0
      ? renderEmptyState(t(usage.sessions === null ? 'usage.notLoaded' : 'usage.noMatch'))
      : html`<div class="usage__table-scroll"><table class="usage__table usage__sessions">
        <thead><tr>${COLUMNS.map(header)}</tr></thead>
        <tbody>${keyedList(rows, (session) => session.key, (session) => html`<tr data-key=${session.key} class=${usage.detail?.key === session.key ? 'usage__row--selected' : ''}>
          <td><button class="usage__session-link" title=${session.key} @click=${() => void usage.selectSession(session.key)}>${session.label || session.key}</button></td>
          <td>${session.agentId}</td><td>${session.channel}</td><td>${session.model}</td>
          <td>${countText(session.messages)}</td><td>${countText(session.totalTokens)}</td><td>${costText(session.totalCost)}</td>
          <td>${timeText(session.updatedAt, usage.timeZone)}</td>
        </tr>`, rowErrorCells(COLUMNS.length))}</tbody>
      </table></div>`}
  </section>`;
}

function renderDetail(usage: UsageController, actions: UsageViewActions) {
  const detail = usage.detail;
  if (!detail) return nothing;
  const session = usage.sessions?.find((entry) => entry.key === detail.key);
  return html`<section class="usage__panel usage__detail" data-detail=${detail.key}>
    <div class="usage__panel-head">
      <h3 class="usage__heading">${session?.label || detail.key}</h3>
      ${actions.openChat ? html`<button class="btn" @click=${() => actions.openChat!(detail.key)}>${t('usage.openInChat')}</button>` : nothing}
      <button class="btn" @click=${() => void usage.selectSession(null)}>${t('common.close')}</button>
    </div>
    <div class="usage__card-detail mono">${detail.key}</div>
    ${renderDangerCallout(detail.error)}
    ${detail.loading ? renderEmptyState(t('common.loading')) : nothing}
    ${detail.points.length > 0
      ? html`<brimvale-usage-chart class="usage__chart" data-chart="session" .chart=${sessionChart(detail.points, usage.timeZone)}></brimvale-usage-chart>`
      : nothing}
    ${detail.logs.length > 0 ? html`<ol class="usage__logs">${detail.logs.map((entry) => guardedRow(() => html`<li class="usage__log">
        <span class="usage__log-time mono">${timeText(entry.ts, usage.timeZone)}</span>
        <span class="usage__log-role">${entry.role}${entry.tool ? ' · ' : ''}${entry.tool}</span>
        <span class="usage__log-usage">${tCount('usage.logUsage', entry.tokens, { tokens: countText(entry.tokens), cost: costText(entry.cost) })}</span>
        <span class="usage__log-content">${entry.content}</span>
      </li>`, rowErrorItem))}</ol>` : nothing}
  </section>`;
}

export function renderUsage(usage: UsageController, actions: UsageViewActions = {}) {
  // Filtered and sorted once a render: the totals, the days and the table share them.
  const rows = usage.shownSessions();
  return html`<section class="view view--usage usage" data-view="usage">
    ${renderControls(usage)}
    ${renderDangerCallout(usage.error)}
    ${usage.timeZoneSent ? nothing : html`<div class="callout callout--warn">${t('usage.ownTimeZone')}</div>`}
    ${renderQuery(usage)}
    ${renderSummary(usage, rows)}
    ${renderDays(usage, rows)}
    ${renderSessions(usage, rows)}
    ${renderDetail(usage, actions)}
  </section>`;
}
