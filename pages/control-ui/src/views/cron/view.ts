// The cron view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { CronController } from './controller';

export const renderCron = (_controller: CronController) => renderViewPlaceholder('cron');
