// The configuration editor: a render function of its controller's state,
// on the section set of the tab it is shown in.
import { renderViewPlaceholder } from '../view-placeholder';
import type { ConfigEditorScope } from './config-scopes';
import type { ConfigController } from './controller';

export const renderConfig = (_controller: ConfigController, scope: ConfigEditorScope) =>
  renderViewPlaceholder('config', { rootLabel: scope.rootLabel, sections: scope.sections.join(',') });
