// The sessions view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { SessionsController } from './controller';

export const renderSessions = (_controller: SessionsController) => renderViewPlaceholder('sessions');
