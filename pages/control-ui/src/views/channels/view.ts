// The channels view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { ChannelsController } from './controller';

export const renderChannels = (_controller: ChannelsController) => renderViewPlaceholder('channels');
