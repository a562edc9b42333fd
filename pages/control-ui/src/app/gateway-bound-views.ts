// What the views hold that belongs to one gateway: unsaved drafts of its
// files, its revealed secrets, keys typed for its skills, the chat's run. The first hello
// of another gateway drops all of it (and names the views whose unsaved
// edits went); a reconnect to the same gateway keeps it.
import { normalisedGatewayKey } from '../settings/gateway-url';
import type { ViewControllers } from './view-controllers';

// Each view that edits gateway data, by its tab, and how it forgets the
// gateway (answering whether unsaved edits were dropped).
const GATEWAY_BOUND: readonly [tab: string, forget: (views: ViewControllers) => boolean][] = [
  ['config', (views) => views.config.forgetGateway()],
  ['channels', (views) => views.channels.forgetGateway()],
  ['agents', (views) => views.agents.forgetGateway()],
  ['nodes', (views) => views.nodes.forgetGateway()],
  ['cron', (views) => views.cron.forgetGateway()],
  ['skills', (views) => views.skills.forgetGateway()],
  // A run kept across reconnects ran on the other gateway: nothing here ends it.
  ['chat', (views) => views.chat.forgetGateway()],
];

export class GatewayBoundViews {
  /** The tabs whose unsaved edits the last change of gateway dropped, until the user dismisses the notice. */
  dropped: string[] = [];
  private gateway: string | null = null;

  /** A hello from the gateway at `gatewayUrl` (as the settings hold it; the page's address resolves a relative one). */
  enter(gatewayUrl: string, pageHref: string, views: ViewControllers): void {
    const gateway = normalisedGatewayKey(gatewayUrl, pageHref);
    const previous = this.gateway;
    this.gateway = gateway;
    if (previous === null || previous === gateway) return;
    // Every view forgets, whether or not an earlier one had unsaved edits.
    const dropped = GATEWAY_BOUND.map(([tab, forget]) => [tab, forget(views)] as const).filter(([, unsaved]) => unsaved);
    this.dropped = dropped.map(([tab]) => tab);
  }

  dismiss(): void {
    this.dropped = [];
  }
}
