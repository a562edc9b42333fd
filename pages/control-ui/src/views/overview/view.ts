// The overview view: a render function of the application's state.
import { renderViewPlaceholder } from '../view-placeholder';

export const renderOverview = () => renderViewPlaceholder('overview');
