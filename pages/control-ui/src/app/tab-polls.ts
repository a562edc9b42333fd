// The page's polls: the nodes list every 5 s while the page is attached
// (whatever the tab), the logs every 2 s only while the logs tab is shown,
// the debug snapshots every 3 s only while the debug tab is shown, and the
// overview's clock (its uptime) every second while the overview is shown.
// The loads themselves skip while not connected.

export interface PollLoads {
  loadNodes(options: { quiet: boolean }): void;
  loadLogs(options: { quiet: boolean; reset: boolean }): void;
  loadDebug(): void;
  repaintOverviewClock(): void;
}

export interface PollTiming {
  nodesMs: number;
  logsMs: number;
  debugMs: number;
  clockMs: number;
}

export const POLL_TIMING: PollTiming = { nodesMs: 5000, logsMs: 2000, debugMs: 3000, clockMs: 1000 };

type Timer = ReturnType<typeof setInterval>;

export class TabPolls {
  private nodes: Timer | null = null;
  private logs: Timer | null = null;
  private debug: Timer | null = null;
  private clock: Timer | null = null;

  constructor(
    private readonly loads: PollLoads,
    private readonly timing: PollTiming = POLL_TIMING,
  ) {}

  startNodes(): void {
    this.nodes ??= setInterval(() => this.loads.loadNodes({ quiet: true }), this.timing.nodesMs);
  }

  /** Starts the poll of the tab being entered and stops the other. */
  followTab(tab: string): void {
    if (tab === 'logs') this.logs ??= setInterval(() => this.loads.loadLogs({ quiet: true, reset: false }), this.timing.logsMs);
    else this.logs = stop(this.logs);
    if (tab === 'debug') this.debug ??= setInterval(() => this.loads.loadDebug(), this.timing.debugMs);
    else this.debug = stop(this.debug);
    if (tab === 'overview') this.clock ??= setInterval(() => this.loads.repaintOverviewClock(), this.timing.clockMs);
    else this.clock = stop(this.clock);
  }

  stopAll(): void {
    this.nodes = stop(this.nodes);
    this.logs = stop(this.logs);
    this.debug = stop(this.debug);
    this.clock = stop(this.clock);
  }
}

function stop(timer: Timer | null): null {
  if (timer !== null) clearInterval(timer);
  return null;
}
