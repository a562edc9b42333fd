// The debug view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { DebugController } from './controller';

export const renderDebug = (_controller: DebugController) => renderViewPlaceholder('debug');
