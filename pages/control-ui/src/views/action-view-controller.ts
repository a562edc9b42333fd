// A view controller whose view also changes gateway state (delete, save,
// run): one action at a time, then the view's data again, also after a
// failure (part of it may have happened), with the failure as the view's
// error.
import type { GatewayRequester } from '../gateway/client';
import { ViewController, type LoadResult } from './view-controller';

export abstract class ActionViewController extends ViewController {
  /** An action of this view is under way; the view disables its actions. */
  busy = false;

  /** Loads the view's data again after an action (through `run`, even while a load runs). */
  protected abstract reload(client: GatewayRequester, current: () => boolean): Promise<LoadResult>;

  /** Runs `action`, then reloads; answers whether the action succeeded (false when it could not start). */
  protected async act(action: (client: GatewayRequester) => Promise<unknown>): Promise<boolean> {
    const client = this.client();
    if (!client || this.busy) return false;
    this.busy = true;
    this.error = null;
    this.host.requestUpdate();
    let failure: unknown = null;
    try {
      await action(client);
    } catch (error) {
      failure = error;
    }
    this.busy = false;
    await this.run((c, current) => this.reload(c, current), { evenWhileLoading: true });
    if (failure === null) return true;
    this.fail(failure);
    return false;
  }
}
