import { describe, expect, it } from 'vitest';
import { fakeViewApp } from '../../../test/support/views/fake-view-app';
import { SkillsController } from './controller';
import { groupSkills, skillGroupOf, skillStateOf } from './skill-groups';

const REPORT = {
  skills: [
    { name: 'notes', skillKey: 'notes', source: 'brimvale-workspace', eligible: true },
    { name: 'weather', skillKey: 'weather', source: 'brimvale-bundled', bundled: true, eligible: false, missing: { bins: ['curl'] } },
    { name: 'github', skillKey: 'github', source: 'brimvale-managed', disabled: true },
    { name: 'extra-one', source: 'brimvale-extra', eligible: true },
    { name: 'odd', source: 'plugin:x', eligible: true },
  ],
};

describe('skill groups', () => {
  it.each([
    [{ source: 'brimvale-workspace' }, 'workspace'],
    [{ source: 'brimvale-bundled' }, 'built-in'],
    [{ source: 'x', bundled: true }, 'built-in'],
    [{ source: 'brimvale-managed' }, 'installed'],
    [{ source: 'brimvale-extra' }, 'extra'],
    [{ source: 'plugin:x' }, 'other'],
    [{}, 'other'],
  ])('%j is %s', (skill, group) => {
    expect(skillGroupOf(skill)).toBe(group);
  });

  it.each([
    ['no filter: every group in order', { text: '', state: 'all' }, [['workspace', 'notes'], ['built-in', 'weather'], ['installed', 'github'], ['extra', 'extra-one'], ['other', 'odd']]],
    ['missing dependencies', { text: '', state: 'missing' }, [['built-in', 'weather']]],
    ['disabled', { text: '', state: 'disabled' }, [['installed', 'github']]],
    ['ready', { text: '', state: 'ready' }, [['workspace', 'notes'], ['extra', 'extra-one'], ['other', 'odd']]],
    ['text in any case', { text: 'WEATH', state: 'all' }, [['built-in', 'weather']]],
  ] as const)('%s', (_name, filter, expected) => {
    expect(groupSkills(REPORT.skills, filter).flatMap((g) => g.skills.map((s) => [g.id, s.name]))).toEqual(expected);
  });

  it('state of a skill', () => {
    expect(REPORT.skills.map(skillStateOf)).toEqual(['ready', 'missing', 'disabled', 'ready', 'ready']);
  });
});

describe('SkillsController', () => {
  function setUp() {
    const client = fakeViewApp().answer('skills.status', REPORT).answer('skills.update', { ok: true }).answer('skills.install', { ok: true, message: 'Installed curl' });
    return { client, controller: new SkillsController(client.app) };
  }

  it.each([
    ['enable', (c: SkillsController) => c.setEnabled('github', true), 'skills.update', { skillKey: 'github', enabled: true }],
    ['disable', (c: SkillsController) => c.setEnabled('notes', false), 'skills.update', { skillKey: 'notes', enabled: false }],
    ['API key', (c: SkillsController) => {
      c.setApiKeyDraft('weather', '  sk-abc  ');
      return c.saveApiKey('weather');
    }, 'skills.update', { skillKey: 'weather', apiKey: 'sk-abc' }],
    ['install', (c: SkillsController) => c.install('weather', 'weather', 'brew-curl'), 'skills.install',
      { name: 'weather', installId: 'brew-curl', dangerouslyForceUnsafeInstall: false, timeoutMs: 120000 }],
    ['forced install', (c: SkillsController) => {
      c.setForceUnsafe('weather', true);
      return c.install('weather', 'weather', 'brew-curl');
    }, 'skills.install', { name: 'weather', installId: 'brew-curl', dangerouslyForceUnsafeInstall: true, timeoutMs: 120000 }],
  ])('%s sends its parameters, then reloads the report', async (_name, act, method, params) => {
    const { client, controller } = setUp();
    await act(controller);
    expect(client.requests.map((r) => [r.method, r.params])).toEqual([[method, params], ['skills.status', {}]]);
    expect(controller.apiKeyDrafts.size).toBe(0);
  });

  it('a second action while one runs is ignored; the outcome shows beside the skill', async () => {
    const { client, controller } = setUp();
    const held = client.defer('skills.install');
    const install = controller.install('weather', 'weather', 'brew-curl');
    await controller.setEnabled('notes', false);
    expect(controller.busy).toBe('weather');
    held.resolve({ ok: false, message: 'brew not found' });
    await install;
    expect(client.paramsOf('skills.update')).toEqual([]);
    expect(controller.messages.get('weather')).toEqual({ kind: 'error', text: 'brew not found' });
  });
});
