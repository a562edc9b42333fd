// The agents view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { AgentsController } from './controller';

export const renderAgents = (_controller: AgentsController) => renderViewPlaceholder('agents');
