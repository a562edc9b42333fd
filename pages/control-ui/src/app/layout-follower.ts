// What the layout needs after each render of the element: --topbar-height
// kept equal to the top bar's height (the drawer sits below it), and the
// active sidebar entry kept in sight in a long sidebar of a short window.
import type { ReactiveController, ReactiveControllerHost } from 'lit';

// The layout's own elements, found by their place in it: a message's markup
// in the content area may carry the same classes.
const ACTIVE_NAV_ITEM = ':scope > .shell > .sidebar .nav-item--active';
const TOPBAR = ':scope > .shell > .topbar';

export class LayoutFollower implements ReactiveController {
  private topbarObserver: ResizeObserver | null = null;
  private observedTopbar: Element | null = null;
  private activeNavItemShown: Element | null = null;

  constructor(private readonly host: ReactiveControllerHost & HTMLElement) {
    host.addController(this);
  }

  hostUpdated(): void {
    this.followTopbarHeight();
    const active = this.host.querySelector(ACTIVE_NAV_ITEM);
    if (active !== this.activeNavItemShown) active?.scrollIntoView?.({ block: 'nearest' });
    this.activeNavItemShown = active;
  }

  hostDisconnected(): void {
    this.topbarObserver?.disconnect();
    this.topbarObserver = null;
    this.observedTopbar = null;
  }

  private followTopbarHeight(): void {
    const topbar = this.host.querySelector(TOPBAR);
    if (topbar === this.observedTopbar || typeof ResizeObserver === 'undefined') return;
    this.topbarObserver ??= new ResizeObserver((entries) => {
      const height = entries[entries.length - 1]?.target.getBoundingClientRect().height;
      if (height !== undefined) this.host.style.setProperty('--topbar-height', `${height}px`);
    });
    if (this.observedTopbar) this.topbarObserver.unobserve(this.observedTopbar);
    if (topbar) this.topbarObserver.observe(topbar);
    this.observedTopbar = topbar;
  }
}
