// What the views hold that belongs to one gateway: unsaved drafts of its
// files, its revealed secrets, keys typed for its skills, the chat's run. The first hello
// of another gateway drops all of it (and names the views whose unsaved
// edits went); a reconnect to the same gateway keeps it. A Connect that
// would drop unsaved edits asks first.
import { normalisedGatewayKey } from '../settings/gateway-url';
import { DiscardQuestion } from '../views/discard-question';
import type { ViewHost } from '../views/view-controller';
import type { ViewControllers } from './view-controllers';

interface GatewayBoundView {
  tab: string;
  /** Whether the view holds edits not saved yet. */
  unsaved(views: ViewControllers): boolean;
  /** Forgets the gateway, answering whether unsaved edits were dropped. */
  forget(views: ViewControllers): boolean;
}

const GATEWAY_BOUND: readonly GatewayBoundView[] = [
  { tab: 'config', unsaved: (views) => views.config.dirty, forget: (views) => views.config.forgetGateway() },
  { tab: 'channels', unsaved: (views) => views.channels.config.dirty || views.channels.nostrDirty(), forget: (views) => views.channels.forgetGateway() },
  { tab: 'agents', unsaved: (views) => views.agents.settings.dirty || views.agents.fileDirty(), forget: (views) => views.agents.forgetGateway() },
  { tab: 'nodes', unsaved: (views) => views.nodes.bindingsDraft.dirty || views.nodes.approvals.dirty, forget: (views) => views.nodes.forgetGateway() },
  { tab: 'cron', unsaved: (views) => views.cron.formDirty(), forget: (views) => views.cron.forgetGateway() },
  { tab: 'skills', unsaved: (views) => [...views.skills.apiKeyDrafts.values()].some((key) => key.trim() !== ''), forget: (views) => views.skills.forgetGateway() },
  // A run kept across reconnects ran on the other gateway: nothing here ends it.
  // It holds no unsaved edits.
  { tab: 'chat', unsaved: () => false, forget: (views) => views.chat.forgetGateway() },
];

const LOOPBACK_HOSTS = /^(localhost|127(\.\d{1,3}){3}|\[::1\])$/i;

/**
 * Which gateway a URL reaches: its normalised key, with every loopback name
 * ("localhost", "127.0.0.1", "[::1]") taken as one, since each reaches the
 * same local port.
 */
export function boundGatewayKey(gatewayUrl: string, pageHref: string): string {
  const key = normalisedGatewayKey(gatewayUrl, pageHref);
  try {
    const url = new URL(key);
    if (!LOOPBACK_HOSTS.test(url.hostname)) return key;
    return `${url.protocol}//loopback:${url.port}${url.pathname}`;
  } catch {
    return key;
  }
}

/** The tabs whose views hold unsaved edits now. */
export function unsavedTabs(views: ViewControllers): string[] {
  return GATEWAY_BOUND.filter((view) => view.unsaved(views)).map((view) => view.tab);
}

export class GatewayBoundViews {
  /** The tabs whose unsaved edits the last change of gateway dropped, until the user dismisses the notice. */
  dropped: string[] = [];
  /** Asks before a Connect to another gateway drops unsaved edits. */
  readonly question: DiscardQuestion;
  /** The tabs the pending question is about. */
  asked: string[] = [];
  private gateway: string | null = null;

  constructor(host: Pick<ViewHost, 'requestUpdate'> = { requestUpdate: () => {} }) {
    this.question = new DiscardQuestion(host);
  }

  /** A hello from the gateway at `gatewayUrl` (as the settings hold it; the page's address resolves a relative one). */
  enter(gatewayUrl: string, pageHref: string, views: ViewControllers): void {
    const gateway = boundGatewayKey(gatewayUrl, pageHref);
    const previous = this.gateway;
    this.gateway = gateway;
    if (previous === null || previous === gateway) return;
    // Every view forgets, whether or not an earlier one had unsaved edits.
    const dropped = GATEWAY_BOUND.map((view) => [view.tab, view.forget(views)] as const).filter(([, unsaved]) => unsaved);
    this.dropped = dropped.map(([tab]) => tab);
  }

  /** The tabs whose unsaved edits a connection to `gatewayUrl` would drop. */
  droppedBy(gatewayUrl: string, pageHref: string, views: ViewControllers): string[] {
    if (this.gateway === null || this.gateway === boundGatewayKey(gatewayUrl, pageHref)) return [];
    return unsavedTabs(views);
  }

  /** Runs `connect` at once, or once the user confirms when a connection to `gatewayUrl` would drop unsaved edits. */
  askBeforeConnect(gatewayUrl: string, pageHref: string, views: ViewControllers, connect: () => void): Promise<void> {
    this.asked = this.droppedBy(gatewayUrl, pageHref, views);
    return this.question.ask(this.asked.length > 0, connect);
  }

  dismiss(): void {
    this.dropped = [];
  }
}
