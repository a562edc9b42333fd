// The configuration editor: a render function of the application's state,
// on the section set of the tab it is shown in.
import { renderViewPlaceholder } from '../view-placeholder';
import type { ConfigEditorScope } from './config-scopes';

export const renderConfig = (scope: ConfigEditorScope) =>
  renderViewPlaceholder('config', { rootLabel: scope.rootLabel, sections: scope.sections.join(',') });
