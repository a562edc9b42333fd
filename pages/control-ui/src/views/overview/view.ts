// The overview view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { OverviewController } from './controller';

export const renderOverview = (_controller: OverviewController) => renderViewPlaceholder('overview');
