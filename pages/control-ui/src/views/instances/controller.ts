// The instances view's state and loads (no DOM): the presence list, which
// the hello's snapshot and "presence" events replace as well.
import type { ViewAppHost } from '../../app/view-controllers';
import { ViewController } from '../view-controller';

export class InstancesController extends ViewController {
  /** The presence entries as the gateway sent them; null before any arrived. */
  entries: unknown = null;

  constructor(protected readonly app: ViewAppHost) {
    super(app);
  }

  async load(): Promise<void> {}

  /** The hello's snapshot or a "presence" event: the list replaces the shown one and clears the error. */
  setPresence(list: unknown[]): void {
    this.entries = list;
    this.error = null;
    this.app.requestUpdate();
  }

  protected override clearData(): void {
    this.entries = null;
  }
}
