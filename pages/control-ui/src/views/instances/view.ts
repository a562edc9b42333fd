// The instances view: the connected clients and nodes as a sortable, paged
// table, with their hosts and addresses hideable. A pure function of its
// controller's state; the chunk's entry.
import { html } from 'lit';
import { t } from '../../i18n/i18n';
import { renderDangerCallout } from '../../ui/callout';
import { renderDataTable, type TableColumn, type TableState } from '../../ui/data-table';
import { renderEmptyState } from '../../ui/empty-state';
import type { InstancesController } from './controller';
import { agoText, presenceRows, scopesText, type PresenceRow } from './presence';

export interface InstancesActions {
  onRefresh(): void;
  onToggleHostsHidden(): void;
  onTable(next: TableState): void;
}

export function instancesActions(controller: InstancesController): InstancesActions {
  return {
    onRefresh: () => void controller.load(),
    onToggleHostsHidden: () => controller.toggleHostsHidden(),
    onTable: (next) => controller.setTable(next),
  };
}

const HIDDEN = '••••••';
/** The empty states: the same texts in every language. */
export const NO_INSTANCES = '暂无实例。';
export const NO_PRESENCE_DATA = '无存在数据。';

function columns(hostsHidden: boolean): TableColumn<PresenceRow>[] {
  const hideable = (value: (row: PresenceRow) => string | null) => (row: PresenceRow) => (hostsHidden && value(row) ? HIDDEN : value(row));
  return [
    // Hidden values sort as hidden, so the order gives nothing away either.
    { key: 'host', label: t('instances.columns.host'), value: hideable((row) => row.host) },
    { key: 'address', label: t('instances.columns.address'), value: hideable((row) => row.address) },
    { key: 'mode', label: t('instances.columns.mode'), value: (row) => row.mode },
    { key: 'roles', label: t('instances.columns.roles'), value: (row) => row.roles.join(', ') },
    {
      key: 'scopes',
      label: t('instances.columns.scopes'),
      value: (row) => row.scopes.length,
      render: (row) => html`<span title=${row.scopes.join('\n')}>${scopesText(row.scopes)}</span>`,
    },
    { key: 'platform', label: t('instances.columns.platform'), value: (row) => row.platform },
    { key: 'deviceFamily', label: t('instances.columns.deviceFamily'), value: (row) => row.deviceFamily },
    { key: 'model', label: t('instances.columns.model'), value: (row) => row.model },
    { key: 'version', label: t('instances.columns.version'), value: (row) => row.version },
    { key: 'lastInput', label: t('instances.columns.lastInput'), value: (row) => row.lastInputSeconds, render: (row) => agoText(row.lastInputSeconds) },
    { key: 'reason', label: t('instances.columns.reason'), value: (row) => row.reason },
  ];
}

function renderList(controller: InstancesController, actions: InstancesActions) {
  if (!controller.loaded) return null;
  if (!Array.isArray(controller.entries)) return renderEmptyState(NO_PRESENCE_DATA);
  const rows = presenceRows(controller.entries);
  if (rows.length === 0) return renderEmptyState(NO_INSTANCES);
  return renderDataTable(rows, columns(controller.hostsHidden), controller.table, { rowKey: (row) => row.key, onTable: actions.onTable });
}

export function renderInstances(controller: InstancesController, actions: InstancesActions) {
  return html`
    <section class="view view--instances" data-view="instances">
      <div class="view__toolbar">
        <button type="button" class="btn" data-action="refresh" ?disabled=${controller.loading} @click=${actions.onRefresh}>
          ${controller.loading ? t('common.loading') : t('common.refresh')}
        </button>
        <label class="view__toggle">
          <input type="checkbox" data-action="hide-hosts" .checked=${controller.hostsHidden} @change=${actions.onToggleHostsHidden} />
          ${t('instances.hideHosts')}
        </label>
      </div>
      ${renderDangerCallout(controller.error)}
      ${renderList(controller, actions)}
    </section>
  `;
}
