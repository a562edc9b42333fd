// The sessions view's state and loads (no DOM). A stub until the view is
// built: the application's wiring calls these methods already.
import type { ViewAppHost } from '../../app/view-controllers';
import { ViewController } from '../view-controller';

export class SessionsController extends ViewController {
  constructor(protected readonly app: ViewAppHost) {
    super(app);
  }

  async load(): Promise<void> {}
  showError(_text: string | null): void {}

  protected override clearData(): void {}
}
