// The levels a session's thinking and verbosity can be set to, offered by
// the chat's pickers and the sessions table alike. The values are the
// gateway's; what the pickers show is in the chosen language.
import { t } from '../i18n/i18n';

export const THINKING_LEVELS = ['off', 'minimal', 'low', 'medium', 'high'];
export const VERBOSE_LEVELS = ['off', 'on', 'full'];

const NAMED = new Set([...THINKING_LEVELS, ...VERBOSE_LEVELS]);

/** A level's name in the chosen language; a level of the gateway's that the page does not know shows as it is. */
export function levelLabel(level: string): string {
  return NAMED.has(level) ? t(`common.levels.${level}`) : level;
}
