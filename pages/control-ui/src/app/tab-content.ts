// The view of a tab. Chat, overview, usage, the configuration editor and the
// system settings and AI model panels come with the main module; the other
// views arrive as chunks and leave the content empty until then (or for good
// when their chunk fails). On the messages tabs the desktop client shows the
// native channel editor and a browser the configuration editor.
import { html, nothing } from 'lit';
import { isDesktopShell } from '../desktop/bridge';
import { renderChat } from '../views/chat/view';
import { CONFIG_EDITOR_SCOPES } from '../views/config/config-scopes';
import { renderConfig } from '../views/config/view';
import { renderOverview } from '../views/overview/view';
import { renderViewPlaceholder } from '../views/view-placeholder';
import type { LazyChunks } from './lazy-chunks';
import { renderAiModelPanels, type DarazorShell } from './panels';
import { VIEW_CHUNKS, type LazyView, type ViewRender } from './view-chunks';

const MESSAGES_TABS = new Set(['messages', 'communications']);

/** What the views of the main module take from the application element. */
export type TabContentHost = DarazorShell;

const MAIN_MODULE_VIEWS: Record<string, (host: TabContentHost) => unknown> = {
  chat: renderChat,
  overview: renderOverview,
  usage: () => renderViewPlaceholder('usage'),
  darazor: renderAiModelPanels,
  systemSettings: () => html`<brimvale-system-settings></brimvale-system-settings>`,
};

const isLazyView = (tab: string): tab is LazyView => Object.hasOwn(VIEW_CHUNKS, tab);

export function renderTabContent(tab: string, chunks: LazyChunks<LazyView, ViewRender>, host: TabContentHost, desktop = isDesktopShell()) {
  if (MESSAGES_TABS.has(tab) && desktop) return chunks.get('channelEditor')?.() ?? nothing;
  const configScope = CONFIG_EDITOR_SCOPES[tab];
  if (configScope) return renderConfig(configScope);
  const mainView = MAIN_MODULE_VIEWS[tab];
  if (mainView) return mainView(host);
  if (isLazyView(tab)) return chunks.get(tab)?.() ?? nothing;
  return nothing;
}
