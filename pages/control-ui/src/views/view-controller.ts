// What every gateway view's controller shares: the page it asks for the
// current client, its own load in flight and its own error. A controller
// holds a view's state and loads (no DOM); its view.ts renders that state.
//
//   class InstancesController extends ViewController {
//     entries: unknown = null;
//     load(): Promise<void> {
//       return this.run(async (client) => { this.entries = await systemPresence(client); });
//     }
//     protected override clearData(): void { this.entries = null; }
//     protected override readonly subject = 'instance presence';
//   }
import type { GatewayRequester } from '../gateway/client';
import { isMissingScopeError, missingScopeText } from '../gateway/errors';
import type { ShownText } from '../i18n/i18n';

/** What a controller needs of the page. */
export interface ViewHost {
  /** The current gateway client while the page is attached and connected; null otherwise. */
  gatewayClient(): GatewayRequester | null;
  /** Renders the page again after the controller's state changed. */
  requestUpdate(): void;
}

export interface RunOptions {
  /** A quiet load (a poll) keeps the error shown and the loading mark off. */
  quiet?: boolean;
  /** Runs even while another load of this view is in flight. */
  evenWhileLoading?: boolean;
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export abstract class ViewController {
  /** A load of this view is in flight. */
  loading = false;
  /** This view's error, shown in its danger callout: its own text by key, or the gateway's; null when none. */
  error: ShownText | null = null;
  /** The subject of the missing-scope text ("instance presence"); null: the view shows such errors as text. */
  protected readonly subject: string | null = null;

  constructor(protected readonly host: ViewHost) {}

  /** The client, when a load may go out now. */
  protected client(): GatewayRequester | null {
    return this.host.gatewayClient();
  }

  /**
   * Runs one load with the guards every view keeps: nothing without a client
   * (not attached, not connected), nothing while this view's own load runs
   * (unless asked), and any failure ends as this view's error: a missing
   * operator.read scope clears the view's data and names its subject. Never
   * rejects; answers whether the load ran and succeeded.
   */
  protected async run(load: (client: GatewayRequester) => Promise<void>, options: RunOptions = {}): Promise<boolean> {
    const client = this.client();
    if (!client) return false;
    if (this.loading && !options.evenWhileLoading) return false;
    this.loading = true;
    if (!options.quiet) this.error = null;
    this.host.requestUpdate();
    try {
      await load(client);
      this.error = null;
      return true;
    } catch (error) {
      this.fail(error);
      return false;
    } finally {
      this.loading = false;
      this.host.requestUpdate();
    }
  }

  /** Shows `error` as this view's error; a missing scope also clears the data. */
  protected fail(error: unknown): void {
    if (this.subject !== null && isMissingScopeError(error)) {
      this.clearData();
      this.error = missingScopeText(this.subject);
    } else {
      this.error = errorText(error);
    }
    this.host.requestUpdate();
  }

  /** Forgets what the view loaded (called on a missing-scope error). */
  protected abstract clearData(): void;
}
