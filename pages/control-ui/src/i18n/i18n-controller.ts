// Re-renders its host whenever the locale changes, while the host is attached.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { i18n } from './i18n';

export class I18nController implements ReactiveController {
  private unsubscribe: (() => void) | null = null;

  constructor(private readonly host: ReactiveControllerHost, private readonly manager = i18n) {
    host.addController(this);
  }

  hostConnected(): void {
    this.unsubscribe = this.manager.subscribe(() => this.host.requestUpdate());
  }

  hostDisconnected(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }
}
