// The nodes view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { NodesController } from './controller';

export const renderNodes = (_controller: NodesController) => renderViewPlaceholder('nodes');
