// Stand-in for the terminal view's chunk.
import { renderViewPlaceholder } from '../../views/view-placeholder';

export const renderTerminal = () => renderViewPlaceholder('terminal');
