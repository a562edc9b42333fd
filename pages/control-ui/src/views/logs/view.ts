// The logs view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { LogsController } from './controller';

export const renderLogs = (_controller: LogsController) => renderViewPlaceholder('logs');
