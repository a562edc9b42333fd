// The skills view: a render function of its controller's state.
import { renderViewPlaceholder } from '../view-placeholder';
import type { SkillsController } from './controller';

export const renderSkills = (_controller: SkillsController) => renderViewPlaceholder('skills');
