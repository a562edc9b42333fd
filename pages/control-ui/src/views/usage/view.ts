// The usage view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { UsageController } from './controller';

export const renderUsage = (_controller: UsageController) => renderViewPlaceholder('usage');
