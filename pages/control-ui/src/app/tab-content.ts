// The view of a tab. Chat, overview, usage, the configuration editor and the
// system settings and AI model panels come with the main module; the other
// views arrive as chunks and leave the content empty until then (or for good
// when their chunk fails). On the messages tabs the desktop client shows the
// native channel editor and a browser the configuration editor. Each view is
// handed its own controller from the view context.
import { html, nothing } from 'lit';
import { isDesktopShell } from '../desktop/bridge';
import { ownText } from '../i18n/i18n';
import { renderDangerCallout } from '../ui/callout';
import { renderChat, renderChatControls as renderChatToggles } from '../views/chat/view';
import { CONFIG_EDITOR_SCOPES } from '../views/config/config-scopes';
import { renderConfig, type ConfigViewActions } from '../views/config/view';
import { renderOverview } from '../views/overview/view';
import { renderUsage } from '../views/usage/view';
import type { LazyChunks } from './lazy-chunks';
import { renderAiModelPanels, type DarazorShell } from './panels';
import type { ViewContext } from './view-controllers';
import { VIEW_CHUNKS, type LazyView, type ViewRender } from './view-chunks';

const MESSAGES_TABS = new Set(['messages', 'communications']);

/** What a tab's content is rendered from: the views' context, and the element for the AI model panels. */
export interface TabContentContext extends ViewContext {
  readonly darazor: DarazorShell;
}

const MAIN_MODULE_VIEWS: Record<string, (context: TabContentContext) => unknown> = {
  chat: (context) => renderChat(context.controllers.chat),
  overview: (context) => renderOverview(context.controllers.overview),
  usage: (context) => renderUsage(context.controllers.usage, {
    openChat: (sessionKey) => {
      context.app.setSessionKey(sessionKey);
      context.app.setTab('chat');
    },
  }),
  darazor: (context) => renderAiModelPanels(context.darazor),
  systemSettings: () => html`<brimvale-system-settings></brimvale-system-settings>`,
};

// The appearance tab's choices are the page's own settings.
const appearanceOf = ({ app }: ViewContext): ConfigViewActions['appearance'] => ({
  state: {
    theme: app.settings.theme,
    borderRadius: app.settings.borderRadius,
    gatewayUrl: app.settings.gatewayUrl,
    connected: app.connection.connected,
    serverVersion: app.hello?.server?.version ?? null,
  },
  actions: {
    onTheme: (family, switchContext) => app.setTheme(family, switchContext),
    onBorderRadius: (value) => app.setBorderRadius(value),
  },
});

const isLazyView = (tab: string): tab is LazyView => Object.hasOwn(VIEW_CHUNKS, tab);

/**
 * The tab's view; a view whose render throws shows its error in a danger
 * callout in its place, and the next render (new data, another locale)
 * tries it again.
 */
export function renderTabContent(
  tab: string,
  chunks: LazyChunks<LazyView, ViewRender>,
  context: TabContentContext,
  desktop = isDesktopShell(),
) {
  try {
    return viewOfTab(tab, chunks, context, desktop);
  } catch (error) {
    console.error(`[view] the ${tab} view could not be shown:`, error);
    return renderDangerCallout(ownText('common.viewError', { error: error instanceof Error ? error.message : String(error) }));
  }
}

function viewOfTab(tab: string, chunks: LazyChunks<LazyView, ViewRender>, context: TabContentContext, desktop: boolean) {
  if (MESSAGES_TABS.has(tab) && desktop) return chunks.get('channelEditor')?.(context) ?? nothing;
  const configScope = CONFIG_EDITOR_SCOPES[tab];
  if (configScope) {
    return renderConfig(context.controllers.config, { scope: configScope, appearance: tab === 'appearance' ? appearanceOf(context) : undefined });
  }
  const mainView = MAIN_MODULE_VIEWS[tab];
  if (mainView) return mainView(context);
  if (isLazyView(tab)) return chunks.get(tab)?.(context) ?? nothing;
  return nothing;
}

/** The chat's own controls in the top bar's status area, on the chat tab. */
export function renderChatControls(context: ViewContext): unknown {
  return renderChatToggles(context.controllers.chat);
}
