// What every gateway view's controller shares: the page it asks for the
// current client, its own loads in flight and its own error. A controller
// holds a view's state and loads (no DOM); its view.ts renders that state.
// Every load goes through `run`, which gives it a generation: a load that a
// newer one of its kind (or `supersede`) replaced applies neither its answer
// nor its failure.
//
//   class InstancesController extends ViewController {
//     entries: unknown = null;
//     load(): Promise<boolean> {
//       return this.run(async (client) => {
//         const entries = await systemPresence(client);
//         return () => { this.entries = entries; };   // applied only while current
//       });
//     }
//     protected override clearData(): void { this.entries = null; }
//     protected override readonly subject = 'instance presence';
//   }
import type { GatewayRequester } from '../gateway/client';
import { isMissingScopeError, missingScopeText } from '../gateway/errors';
import { shownText, type OwnText, type ShownText } from '../i18n/i18n';

/** What a controller needs of the page. */
export interface ViewHost {
  /** The current gateway client while the page is attached and connected; null otherwise. */
  gatewayClient(): GatewayRequester | null;
  /** Renders the page again after the controller's state changed. */
  requestUpdate(): void;
}

/** What a load answers: nothing, or what puts its answer in place (run calls it only while the load is current). */
export type LoadResult = void | (() => void);

/** A load: `current` says whether no newer load of its kind replaced it (check it before each change of state). */
export type Load = (client: GatewayRequester, current: () => boolean) => Promise<LoadResult>;

export interface RunOptions {
  /** A quiet load (a poll) keeps the error shown and the loading mark off. */
  quiet?: boolean;
  /** Runs even while another load of this view is in flight. */
  evenWhileLoading?: boolean;
  /**
   * Asked while another load of this view is in flight, runs once after it
   * (instead of not at all): that load may have been answered before the
   * change this one follows. Asks during one load share one more load.
   */
  followUp?: boolean;
  /** The loads that replace each other (default: the view's main load). */
  kind?: string;
}

const MAIN_LOAD = 'main';

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** A failure of the page's own (a wait that ran out): a view keeps its text by key, so that it follows the language. */
export class OwnTextError extends Error {
  constructor(readonly text: OwnText) {
    super(shownText(text));
  }
}

export abstract class ViewController {
  /** A load of this view is in flight. */
  loading = false;
  /** This view's error, shown in its danger callout: its own text by key, or the gateway's; null when none. */
  error: ShownText | null = null;
  /** The subject of the missing-scope text ("instance presence"); null: the view shows such errors as text. */
  protected readonly subject: string | null = null;

  /** The latest generation of each kind of load. */
  private readonly generations = new Map<string, number>();
  private inFlight = 0;
  /** The load to run once the loads in flight have ended, and its caller's answer. */
  private followUpLoad: { load: Load; options: RunOptions; done: Promise<boolean>; resolve: (ran: Promise<boolean>) => void } | null = null;
  // Loads started so far, and the place of the one whose failure is shown:
  // a load started before it (of another kind) does not clear it.
  private started = 0;
  private failedLoad = 0;

  constructor(protected readonly host: ViewHost) {}

  /** The client, when a load may go out now. */
  protected client(): GatewayRequester | null {
    return this.host.gatewayClient();
  }

  /**
   * Runs one load with the guards every view keeps: nothing without a client
   * (not attached, not connected), nothing while this view's own load runs
   * (unless asked), and any failure ends as this view's error: a missing
   * operator.read scope clears the view's data and names its subject; with
   * `followUp` a load asked for meanwhile runs after the one in flight. A load
   * replaced meanwhile by a newer one of its kind, or by `supersede`, changes
   * nothing: neither its answer nor its failure nor the error; nor does the
   * success of a load started before one that failed clear that failure. Never rejects;
   * answers whether the load ran, succeeded and was still current.
   */
  protected async run(load: Load, options: RunOptions = {}): Promise<boolean> {
    const client = this.client();
    if (!client) return false;
    if (this.loading && !options.evenWhileLoading) return options.followUp ? this.afterLoadsInFlight(load, options) : false;
    const kind = options.kind ?? MAIN_LOAD;
    const generation = this.supersede(kind);
    const current = () => this.generations.get(kind) === generation;
    const place = ++this.started;
    this.inFlight += 1;
    this.loading = true;
    if (!options.quiet) this.error = null;
    this.host.requestUpdate();
    try {
      const apply = await load(client, current);
      if (!current()) return false;
      if (apply) apply();
      if (place >= this.failedLoad) this.error = null;
      return true;
    } catch (error) {
      if (!current()) return false;
      this.fail(error);
      this.failedLoad = place;
      return false;
    } finally {
      this.inFlight -= 1;
      this.loading = this.inFlight > 0;
      this.host.requestUpdate();
      if (!this.loading) this.startFollowUp();
    }
  }

  private afterLoadsInFlight(load: Load, options: RunOptions): Promise<boolean> {
    if (this.followUpLoad) {
      // The latest ask says what to load.
      this.followUpLoad.load = load;
      this.followUpLoad.options = options;
    } else {
      let resolve: (ran: Promise<boolean>) => void = () => {};
      const done = new Promise<boolean>((settle) => { resolve = settle; });
      this.followUpLoad = { load, options, done, resolve };
    }
    return this.followUpLoad.done;
  }

  private startFollowUp(): void {
    const next = this.followUpLoad;
    if (!next) return;
    this.followUpLoad = null;
    next.resolve(this.run(next.load, next.options));
  }

  /**
   * Makes the loads of `kind` in flight stale (another subject took their
   * place: another session, an invalid range); answers the new generation.
   */
  protected supersede(kind = MAIN_LOAD): number {
    const generation = (this.generations.get(kind) ?? 0) + 1;
    this.generations.set(kind, generation);
    return generation;
  }

  /** Shows `error` as this view's error; a missing scope also clears the data. */
  protected fail(error: unknown): void {
    if (this.subject !== null && isMissingScopeError(error)) {
      this.clearData();
      this.error = missingScopeText(this.subject);
    } else {
      this.error = error instanceof OwnTextError ? error.text : errorText(error);
    }
    this.host.requestUpdate();
  }

  /** Forgets what the view loaded (called on a missing-scope error). */
  protected abstract clearData(): void;
}
