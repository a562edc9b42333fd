// The chat view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { ChatController } from './controller';

export const renderChat = (_controller: ChatController) => renderViewPlaceholder('chat');
