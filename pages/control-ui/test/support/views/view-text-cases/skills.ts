// The skills view: every group, the outcomes of its actions, an install under way, a filter that leaves nothing.
import { maskHostedKey } from '../../../../src/panels/ai/api-key-mask';
import { fakeViewApp } from '../fake-view-app';
import { SkillsController } from '../../../../src/views/skills/controller';
import { renderSkills } from '../../../../src/views/skills/view';
import type { ViewTextCase } from './cases';

const SKILLS_REPORT = {
  skills: [
    { name: 'notes', skillKey: 'notes', source: 'brimvale-workspace', eligible: true, description: 'Keeps notes', emoji: '📝', primaryEnv: 'NOTES_KEY', apiKey: 'sk-abcdefghijklmnop1234' },
    {
      name: 'weather', skillKey: 'weather', source: 'brimvale-bundled', bundled: true, eligible: false, missing: { bins: ['curl', 'jq'] },
      filePath: '/skills/weather/SKILL.md', homepage: 'https://example.test/weather', requirements: { bins: ['curl', 'jq'] },
      install: [{ id: 'brew-curl', label: 'Install curl (brew)' }, { id: 'apt-jq' }],
    },
    { name: 'github', skillKey: 'github', source: 'brimvale-managed', disabled: true },
    { name: 'extra-one', source: 'brimvale-extra', eligible: true },
    { name: 'odd', source: 'plugin:x', eligible: true },
  ],
};
const INSTALL_REFUSED = 'brew not found';
const SKILLS_DATA = [SKILLS_REPORT, maskHostedKey(SKILLS_REPORT.skills[0]!.apiKey)];

function skillsPage() {
  const page = fakeViewApp().answer('skills.status', SKILLS_REPORT).answer('skills.update', { ok: true });
  return { page, controller: new SkillsController(page.app) };
}

export const SKILLS_CASES: ViewTextCase[] = [
  {
    name: 'skills: every group, outcomes of actions, details, an API key',
    build: async () => {
      const { page, controller } = skillsPage();
      await controller.load();
      await controller.setEnabled('github', true);
      page.answer('skills.install', { ok: false, message: INSTALL_REFUSED });
      await controller.install('weather', 'weather', 'brew-curl');
      page.answer('skills.install', { ok: true });
      await controller.install('extra-one', 'extra-one', 'x');
      page.answer('skills.install', { ok: false });
      await controller.install('odd', 'odd', 'y');
      controller.setApiKeyDraft('notes', 'typed');
      controller.toggleDetails('weather');
      controller.toggleDetails('notes');
      return { render: () => renderSkills(controller), data: [...SKILLS_DATA, INSTALL_REFUSED] };
    },
  },
  {
    name: 'skills: an install under way',
    build: async () => {
      const { page, controller } = skillsPage();
      await controller.load();
      page.defer('skills.install');
      void controller.install('weather', 'weather', 'brew-curl');
      return { render: () => renderSkills(controller), data: SKILLS_DATA };
    },
  },
  {
    name: 'skills: nothing matches the filter',
    build: async () => {
      const { controller } = skillsPage();
      await controller.load();
      controller.setFilter({ text: 'nothing like this', state: 'disabled' });
      return { render: () => renderSkills(controller), data: SKILLS_DATA };
    },
  },
];
