// The skill report, enabling, API keys and installers. An install takes a
// while (installDelayMs) and then provides what the skill was missing; an
// installer marked unsafe runs only when the caller forces it.

import { isPlainObject } from '../common.mjs';
import { invalidRequest, requireFixture, requireText } from './method-error.mjs';

const DEFAULT_SKILLS = [
  { name: 'notes', description: 'Keep notes in the workspace', source: 'brimvale-workspace', emoji: '📝' },
  { name: 'weather', description: 'Current weather and forecasts', source: 'brimvale-bundled', bundled: true, emoji: '⛅',
    requirements: { bins: ['curl'] }, missing: { bins: ['curl'] },
    install: [{ id: 'apt-curl', kind: 'apt', label: 'Install curl (apt)', bins: ['curl'] }] },
  { name: 'github', description: 'Issues and pull requests', source: 'brimvale-managed', emoji: '🐙', primaryEnv: 'GITHUB_TOKEN' },
  { name: 'summarize', description: 'Summarise long pages', source: 'brimvale-extra', emoji: '🧾', disabled: true },
];

function normalise(skill) {
  const missing = isPlainObject(skill.missing) ? skill.missing : {};
  const lacks = Object.values(missing).some((list) => Array.isArray(list) && list.length > 0);
  return {
    skillKey: skill.name,
    filePath: `~/.brimvalecn/skills/${skill.name}/SKILL.md`,
    requirements: { bins: [], env: [], config: [], os: [] },
    missing: { bins: [], env: [], config: [], os: [] },
    install: [],
    disabled: false,
    ...structuredClone(skill),
    eligible: skill.disabled !== true && !lacks,
  };
}

export function createSkillsMethods() {
  let skills = DEFAULT_SKILLS.map(normalise);
  let installDelayMs = 1500;
  const apiKeys = new Map();

  const find = (skillKey) => {
    const skill = skills.find((s) => s.skillKey === skillKey);
    if (!skill) throw invalidRequest(`unknown skill: ${skillKey}`);
    return skill;
  };

  return {
    handlers: {
      'skills.status': () => ({
        workspaceDir: '~/.brimvalecn/workspace',
        managedSkillsDir: '~/.brimvalecn/skills',
        skills: skills.map((s) => ({ ...s, ...(apiKeys.has(s.skillKey) ? { apiKey: apiKeys.get(s.skillKey) } : {}) })),
      }),
      'skills.update': (params) => {
        const skill = find(requireText(params, 'skillKey'));
        if (typeof params.enabled === 'boolean') {
          skill.disabled = !params.enabled;
          skill.eligible = normalise(skill).eligible;
        }
        if (typeof params.apiKey === 'string') {
          if (params.apiKey.trim() === '') apiKeys.delete(skill.skillKey);
          else apiKeys.set(skill.skillKey, params.apiKey.trim());
        }
        return { ok: true, skillKey: skill.skillKey };
      },
      'skills.install': async (params) => {
        const skill = find(requireText(params, 'name'));
        const installId = requireText(params, 'installId');
        const installer = skill.install.find((i) => i.id === installId);
        if (!installer) throw invalidRequest(`unknown installId: ${installId}`);
        if (!Number.isInteger(params.timeoutMs) || params.timeoutMs <= 0) throw invalidRequest('invalid params: "timeoutMs" must be a positive integer');
        if (installer.unsafe === true && params.dangerouslyForceUnsafeInstall !== true) {
          return { ok: false, message: `${installer.label} is flagged unsafe; force the install to run it`, code: null };
        }
        await new Promise((resolve) => { setTimeout(resolve, Math.min(installDelayMs, params.timeoutMs)); });
        if (installDelayMs > params.timeoutMs) return { ok: false, message: `install timed out after ${params.timeoutMs} ms`, code: null };
        const provided = new Set(installer.bins ?? []);
        skill.missing = { ...skill.missing, bins: (skill.missing.bins ?? []).filter((bin) => !provided.has(bin)) };
        skill.eligible = normalise(skill).eligible;
        return { ok: true, message: `Installed ${[...provided].join(', ') || installer.label}`, stdout: '', stderr: '', code: 0 };
      },
    },
    // POST /fixtures/skills: {skills?: [...], installDelayMs?}
    seed(fixture) {
      const body = requireFixture(fixture);
      if (Array.isArray(body.skills)) skills = body.skills.map(normalise);
      if (Number.isInteger(body.installDelayMs) && body.installDelayMs >= 0) installDelayMs = body.installDelayMs;
      apiKeys.clear();
    },
  };
}
