// The instances view's state and loads (no DOM): the presence list from
// "system-presence", which the hello's snapshot and "presence" events
// replace as well; whether hosts and addresses are hidden; the table's sort
// and page.
import { systemPresence } from '../../gateway/methods';
import { tableState, type TableState } from '../../ui/data-table';
import { ViewController } from '../view-controller';

export const INSTANCES_PAGE_SIZE = 25;

export class InstancesController extends ViewController {
  /** The gateway's answer as it came (a list, or anything else); meaningful once `loaded`. */
  entries: unknown = null;
  loaded = false;
  /** Hosts and addresses masked, e.g. while the screen is shared. */
  hostsHidden = false;
  table: TableState = tableState(INSTANCES_PAGE_SIZE);
  protected override readonly subject = 'instance presence';

  /** The tab's refresh: the presence list from the gateway. */
  load(): Promise<boolean> {
    return this.run(async (client) => {
      const list = await systemPresence(client);
      return () => this.take(list);
    });
  }

  /** The hello's snapshot or a "presence" event: the list replaces the shown one and clears the error. */
  setPresence(list: unknown[]): void {
    this.take(list);
    this.error = null;
    this.host.requestUpdate();
  }

  toggleHostsHidden(): void {
    this.hostsHidden = !this.hostsHidden;
    this.host.requestUpdate();
  }

  setTable(next: TableState): void {
    this.table = next;
    this.host.requestUpdate();
  }

  private take(entries: unknown): void {
    this.entries = entries;
    this.loaded = true;
  }

  protected override clearData(): void {
    this.entries = null;
    this.loaded = false;
  }
}
