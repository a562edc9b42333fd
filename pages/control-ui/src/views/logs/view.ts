// The logs view: the tail of the gateway's file log. Rows come in blocks
// (log-rows.ts) that are built again only when their entries or the filters
// change, so an append renders just the rows it adds.
import { html, nothing } from 'lit';
import { guard } from 'lit/directives/guard.js';
import { i18n, t } from '../../i18n/i18n';
import { repeat } from 'lit/directives/repeat.js';
import { downloadText } from '../../ui/download';
import { followBottom, isScrolledToBottom } from '../../ui/follow-bottom';
import { renderDangerCallout } from '../../ui/callout';
import { renderEmptyState } from '../../ui/empty-state';
import type { LogsController } from './controller';
import { LOG_LEVELS } from './log-entries';
import { LogRowsCache } from './log-rows';

// The built rows of each buffer (one per logs controller), kept between renders.
const rowCaches = new WeakMap<object, LogRowsCache>();

function rowsCacheOf(buffer: object): LogRowsCache {
  let cache = rowCaches.get(buffer);
  if (!cache) rowCaches.set(buffer, (cache = new LogRowsCache()));
  return cache;
}

export function renderLogs(controller: LogsController) {
  const { filter, buffer } = controller;
  const rows = rowsCacheOf(buffer);
  rows.retainOnly(buffer.blocks);
  const onScroll = (event: Event) => controller.setAutoFollow(isScrolledToBottom(event.currentTarget as Element));
  const onExport = () => {
    const file = controller.exportFile(Date.now());
    downloadText(file.name, file.text);
  };
  return html`
    <section class="view view--logs card" data-view="logs">
      <div class="logs__toolbar">
        <input class="logs__filter" type="search" placeholder=${t('logs.filter')} aria-label=${t('logs.filter')} .value=${filter.text}
          @input=${(event: Event) => controller.setFilterText((event.target as HTMLInputElement).value)} />
        <div class="logs__levels" role="group" aria-label=${t('logs.levels')}>
          ${LOG_LEVELS.map((level) => html`<label class="chip"><input type="checkbox" data-level=${level}
            .checked=${filter.levels[level]} @change=${() => controller.toggleLevel(level)} />${level}</label>`)}
        </div>
        <label class="chip"><input type="checkbox" class="logs__follow" .checked=${controller.autoFollow}
          @change=${(event: Event) => controller.setAutoFollow((event.target as HTMLInputElement).checked)} />${t('logs.autoFollow')}</label>
        <button type="button" class="btn" data-action="refresh" ?disabled=${controller.loading}
          @click=${() => void controller.load({ reset: true })}>${t('common.refresh')}</button>
        <button type="button" class="btn" data-action="export" @click=${onExport}>
          ${t(controller.isFiltered() ? 'logs.exportFiltered' : 'logs.exportVisible')}</button>
      </div>
      <div class="logs__meta">
        ${controller.file ? html`<span class="logs__file mono">${controller.file}</span>` : nothing}
        ${controller.truncated ? html`<span class="logs__truncated callout callout--warn">${t('logs.truncated')}</span>` : nothing}
      </div>
      ${renderDangerCallout(controller.error)}
      <div class="logs__stream mono" @scroll=${onScroll} ${followBottom(controller.autoFollow)}>
        ${buffer.length === 0 && !controller.loading ? renderEmptyState(t('logs.empty')) : nothing}
        ${repeat(buffer.blocks, (block) => block.id, (block) => guard([block.entries, filter, i18n.getLocale()], () => rows.blockElement(block, filter)))}
      </div>
    </section>
  `;
}
