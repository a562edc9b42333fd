// The skill report as the skills view shows it: grouped by where a skill
// comes from, and filtered by text and state.
type Json = Record<string, unknown>;

export type SkillGroupId = 'workspace' | 'built-in' | 'installed' | 'extra' | 'other';

export const SKILL_GROUPS: readonly SkillGroupId[] = ['workspace', 'built-in', 'installed', 'extra', 'other'];

export type SkillStateFilter = 'all' | 'ready' | 'missing' | 'disabled';

export interface SkillFilter {
  text: string;
  state: SkillStateFilter;
}

export function skillGroupOf(skill: Json): SkillGroupId {
  const source = typeof skill.source === 'string' ? skill.source.toLowerCase() : '';
  if (source.includes('workspace')) return 'workspace';
  if (skill.bundled === true || source.includes('bundled') || source.includes('built-in') || source.includes('builtin')) return 'built-in';
  if (source.includes('managed') || source.includes('installed')) return 'installed';
  if (source.includes('extra')) return 'extra';
  return 'other';
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

/** What the skill still lacks: binaries, environment variables, configuration, platforms. */
export function missingOf(skill: Json): string[] {
  const missing = (typeof skill.missing === 'object' && skill.missing !== null ? skill.missing : {}) as Json;
  return [...texts(missing.bins), ...texts(missing.anyBins), ...texts(missing.env), ...texts(missing.config), ...texts(missing.os)];
}

export function skillStateOf(skill: Json): Exclude<SkillStateFilter, 'all'> {
  if (skill.disabled === true) return 'disabled';
  return skill.eligible === false || missingOf(skill).length > 0 ? 'missing' : 'ready';
}

export function matchesSkillFilter(skill: Json, filter: SkillFilter): boolean {
  if (filter.state !== 'all' && skillStateOf(skill) !== filter.state) return false;
  const needle = filter.text.trim().toLowerCase();
  if (needle === '') return true;
  return [skill.name, skill.description, skill.skillKey, skill.source].some((v) => typeof v === 'string' && v.toLowerCase().includes(needle));
}

/** The skills that pass the filter, by group in the groups' order; empty groups left out. */
export function groupSkills(skills: readonly Json[], filter: SkillFilter): { id: SkillGroupId; skills: Json[] }[] {
  return SKILL_GROUPS
    .map((id) => ({ id, skills: skills.filter((s) => skillGroupOf(s) === id && matchesSkillFilter(s, filter)) }))
    .filter((group) => group.skills.length > 0);
}
