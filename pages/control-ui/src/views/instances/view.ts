// The instances view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { InstancesController } from './controller';

export const renderInstances = (_controller: InstancesController) => renderViewPlaceholder('instances');
