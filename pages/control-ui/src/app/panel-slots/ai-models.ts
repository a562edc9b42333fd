// Stand-in for the AI model panels of the darazor tab.
import { renderViewPlaceholder } from '../../views/view-placeholder';

export const renderAiModelPanels = () => renderViewPlaceholder('darazor');
