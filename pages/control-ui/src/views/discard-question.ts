// Asking before unsaved edits are dropped. A step that would drop them (a
// reload, another target, another file) waits here until the user confirms
// it; declining keeps the edits and the view as they were.
import type { ViewHost } from './view-controller';

export class DiscardQuestion {
  /** The step waiting for the user's answer; null while nothing is asked. */
  pending: (() => unknown) | null = null;

  constructor(private readonly host: Pick<ViewHost, 'requestUpdate'>) {}

  /** Takes `step` at once when nothing unsaved would be lost, else once the user confirms. */
  ask(unsaved: boolean, step: () => unknown): Promise<void> {
    if (!unsaved) return Promise.resolve(step()).then(() => {});
    this.pending = step;
    this.host.requestUpdate();
    return Promise.resolve();
  }

  confirm(): Promise<void> {
    const step = this.pending;
    this.pending = null;
    this.host.requestUpdate();
    return Promise.resolve(step?.()).then(() => {});
  }

  /** Declined: nothing changes. */
  cancel(): void {
    this.pending = null;
    this.host.requestUpdate();
  }
}
