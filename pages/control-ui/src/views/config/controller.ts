// The configuration editor view's state and loads (no DOM). A stub until the view is
// built: the application's wiring calls these methods already.
import type { ViewAppHost } from '../../app/view-controllers';
import type { ConfigEditorScope } from './config-scopes';
import { ViewController } from '../view-controller';

export class ConfigController extends ViewController {
  constructor(protected readonly app: ViewAppHost) {
    super(app);
  }

  async load(_scope: ConfigEditorScope): Promise<void> {}

  protected override clearData(): void {}
}
