// An edit made while a save is in flight, in every view that saves a file
// of the gateway whole: it stays unsaved over the saved file, and the next
// save sends it with the saved file's hash. The gateway here refuses a save
// whose base hash is not the file's current one, as a real one does.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AgentsController } from './agents/controller';
import { ChannelsController } from './channels/controller';
import { CronController } from './cron/controller';
import { SkillsController } from './skills/controller';
import { ConfigController } from './config/controller';
import { fakeViewApp, gatewayError, type Deferred } from '../../test/support/views/fake-view-app';
import { NodesController } from './nodes/controller';
import { ExecApprovalsEditor, allowlistOf, withAllowlist } from './nodes/exec-approvals';

type Page = ReturnType<typeof fakeViewApp>;
type Json = Record<string, unknown>;

const CONFIG = { agents: { list: [{ id: 'ops', tools: { allow: ['read'] } }] }, logging: { level: 'info' } };
const APPROVALS = { version: 1, agents: { '*': { allowlist: [{ pattern: '/usr/bin/git' }] } } };

// One stored file behind `get` and `set`; `set` is held until the test lets
// it go, and answers the new hash only when `answersHash`.
function storedFile(page: Page, get: string, set: string, document: Json, { raw, answersHash }: { raw: boolean; answersHash: boolean }) {
  const file = { document, hash: 'h1', saves: 0 };
  let held: Deferred | null = null;
  page.respond(get, () => ({ ...(raw ? { raw: JSON.stringify(file.document), config: file.document } : { file: file.document }), hash: file.hash, path: '/state/file.json' }));
  page.respond(set, async (params) => {
    if (params.baseHash !== file.hash) throw gatewayError('INVALID_REQUEST', 'changed since last load');
    const gate = new Promise((resolve, reject) => { held = { resolve, reject }; });
    await gate;
    file.document = (raw ? JSON.parse(params.raw as string) : params.file) as Json;
    file.saves += 1;
    file.hash = `h${file.saves + 1}`;
    return answersHash ? { ok: true, hash: file.hash } : { ok: true };
  });
  return {
    file,
    sent: () => held !== null,
    release: () => {
      held!.resolve(null);
      held = null;
    },
  };
}

interface Editor {
  load(): Promise<unknown>;
  save(): Promise<unknown>;
  first(): void;
  second(): void;
  dirty(): boolean;
  /** Drops the unsaved edits (a change of gateway does so also while a save is in flight). */
  discard(): unknown;
  /** What the editor holds of both edits. */
  holds(): unknown;
  /** What the stored file holds of both edits. */
  stored(document: Json): unknown;
}

const configHolds = (document: unknown) => {
  const doc = document as { logging?: { level?: string }; agents?: { list?: { tools?: { allow?: string[] } }[] } };
  return [doc.logging?.level, doc.agents?.list?.[0]?.tools?.allow];
};

const EDITORS: [string, boolean, (page: Page) => Editor][] = [
  ['the configuration editor', true, (page) => {
    page.answer('config.schema', { schema: { type: 'object' }, uiHints: {} });
    const controller = new ConfigController({ ...page.app, applySessionKey: 'main' });
    return {
      load: () => controller.load(),
      save: () => controller.save(),
      first: () => controller.setField(['logging', 'level'], 'debug'),
      second: () => controller.setField(['agents', 'list', 0, 'tools', 'allow'], ['read', 'exec']),
      dirty: () => controller.dirty,
      discard: () => controller.discard(),
      holds: () => configHolds(controller.working),
      stored: configHolds,
    };
  }],
  ['the agent\'s settings', true, (page) => {
    page.answer('agents.list', { agents: [{ id: 'ops' }] }).answer('agent.identity.get', {});
    const controller = new AgentsController({ ...page.app, sessionKey: 'main' });
    return {
      load: () => controller.load(),
      save: () => controller.saveSettings(),
      first: () => controller.setModel('ops', 'a/b'),
      second: () => controller.setToolAllowed('ops', 'exec', true),
      dirty: () => controller.settings.dirty,
      discard: () => controller.settings.discard(),
      holds: () => [controller.settingsOf('ops')?.model, controller.settingsOf('ops')?.toolsAllow],
      stored: (document) => {
        const entry = (document as typeof CONFIG).agents.list[0] as Json & { tools: { allow: string[] } };
        return [entry.model, entry.tools.allow];
      },
    };
  }],
  ['the exec node bindings', true, (page) => {
    page.answer('device.pair.list', { pending: [], paired: [] });
    const controller = new NodesController(page.app, { storage: () => null, nowMs: () => 1 });
    const of = (document: unknown) => {
      const doc = document as Json & { tools?: { exec?: { node?: string } }; agents: { list: { tools?: { exec?: { node?: string } } }[] } };
      return [doc.tools?.exec?.node, doc.agents.list[0]?.tools?.exec?.node];
    };
    return {
      load: () => controller.loadConfig(),
      save: () => controller.saveBindings(),
      first: () => controller.setExecBinding(null, 'n1'),
      second: () => controller.setExecBinding('ops', 'n2'),
      dirty: () => controller.bindingsDirty(),
      discard: () => controller.bindingsDraft.discard(),
      holds: () => of(controller.bindingsDraft.working),
      stored: of,
    };
  }],
];

const APPROVALS_EDITOR: (page: Page) => Editor = (page) => {
  const editor = new ExecApprovalsEditor(page.app);
  const add = (pattern: string) => editor.edit((file) => withAllowlist(file, '*', [...allowlistOf(file, '*'), pattern]));
  return {
    load: () => editor.load(),
    save: () => editor.save(),
    first: () => add('npm run *'),
    second: () => add('/usr/bin/make'),
    dirty: () => editor.dirty,
    discard: () => editor.discard(),
    holds: () => allowlistOf(editor.draft!, '*'),
    stored: (document) => allowlistOf(document, '*'),
  };
};

const ROWS = [
  ...EDITORS.map(([name, raw, make]) => [name, raw, make] as const),
  ['exec approvals', false, APPROVALS_EDITOR] as const,
].flatMap(([name, raw, make]) => [true, false].map((answersHash) => [name, answersHash, raw, make] as const));

describe('an edit made while its save is in flight', () => {
  it.each(ROWS)('%s (the answer gives the hash: %s) keeps it unsaved, and the next save sends it', async (_name, answersHash, raw, make) => {
    const page = fakeViewApp();
    const { file, release, sent } = raw
      ? storedFile(page, 'config.get', 'config.set', structuredClone(CONFIG), { raw, answersHash })
      : storedFile(page, 'exec.approvals.get', 'exec.approvals.set', structuredClone(APPROVALS), { raw, answersHash });
    const editor = make(page);
    await editor.load();
    editor.first();
    const saving = editor.save();
    await expect.poll(sent).toBe(true);
    editor.second();
    release();
    await saving;

    const both = editor.holds();
    expect(editor.dirty()).toBe(true);
    expect(file.saves).toBe(1);
    expect(editor.stored(file.document)).not.toEqual(both);

    const again = editor.save();
    await expect.poll(sent).toBe(true);
    release();
    await again;
    expect([file.saves, editor.dirty()]).toEqual([2, false]);
    expect(editor.stored(file.document)).toEqual(both);
  });

  it.each([...EDITORS.map(([name, raw, make]) => [name, raw, make] as const), ['exec approvals', false, APPROVALS_EDITOR] as const])(
    '%s: a save with no edit during it ends clean', async (_name, raw, make) => {
      const page = fakeViewApp();
      const { file, release, sent } = raw
        ? storedFile(page, 'config.get', 'config.set', structuredClone(CONFIG), { raw, answersHash: true })
        : storedFile(page, 'exec.approvals.get', 'exec.approvals.set', structuredClone(APPROVALS), { raw, answersHash: true });
      const editor = make(page);
      await editor.load();
      editor.first();
      editor.second();
      const saving = editor.save();
      await expect.poll(sent).toBe(true);
      release();
      await saving;
      expect([editor.dirty(), file.saves, editor.stored(file.document)]).toEqual([false, 1, editor.holds()]);
    },
  );

  it.each([...EDITORS.map(([name, raw, make]) => [name, raw, make] as const), ['exec approvals', false, APPROVALS_EDITOR] as const])(
    '%s: dropped while the save is in flight, the answer brings nothing of it back', async (_name, raw, make) => {
      const page = fakeViewApp();
      const { file, release, sent } = raw
        ? storedFile(page, 'config.get', 'config.set', structuredClone(CONFIG), { raw, answersHash: true })
        : storedFile(page, 'exec.approvals.get', 'exec.approvals.set', structuredClone(APPROVALS), { raw, answersHash: true });
      const editor = make(page);
      await editor.load();
      editor.first();
      const saving = editor.save();
      await expect.poll(sent).toBe(true);
      editor.second();
      await editor.discard();
      release();
      await saving;
      await editor.load();
      expect([editor.dirty(), file.saves, editor.holds()]).toEqual([false, 1, editor.stored(file.document)]);
    },
  );
});

// Forms whose save sends one step's input: what is typed while the step is
// out stays as typed (or the form is read-only meanwhile).
describe('input typed while a form\'s save is in flight', () => {
  afterEach(() => vi.unstubAllGlobals());

  const FORMS: [string, (page: Page) => Promise<{ save(): Promise<unknown>; type(): void; typed(): unknown }>, unknown][] = [
    ['a skill\'s API key', async (page) => {
      page.answer('skills.status', { skills: [{ skillKey: 'weather', primaryEnv: 'WEATHER_KEY' }] });
      const controller = new SkillsController(page.app);
      controller.setApiKeyDraft('weather', 'sk-first');
      return { save: () => controller.saveApiKey('weather'), type: () => controller.setApiKeyDraft('weather', 'sk-second'), typed: () => controller.apiKeyDrafts.get('weather') };
    }, 'sk-second'],
    ['the Nostr profile', async (page) => {
      page.answer('channels.status', { channels: { nostr: {} }, channelAccounts: { nostr: [{ accountId: 'default', profile: { name: 'brim' } }] } })
        .answer('config.schema', { schema: {} }).answer('config.get', { hash: 'h', config: {} });
      let answer!: (response: Response) => void;
      vi.stubGlobal('fetch', vi.fn((_url: string, init: RequestInit) => {
        page.requests.push({ method: 'PUT profile', params: JSON.parse(init.body as string) });
        return new Promise<Response>((resolve) => { answer = resolve; }).then(() => new Response(JSON.stringify({ ok: true, profile: JSON.parse(init.body as string) })));
      }));
      const controller = new ChannelsController({ ...page.app, settings: { ...page.app.settings, token: 't' } });
      await controller.load({ probe: false });
      controller.editNostrProfile('default');
      controller.setNostrField('about', 'first');
      const save = async () => {
        const saving = controller.saveNostrProfile();
        await expect.poll(() => page.paramsOf('PUT profile').length).toBe(1);
        controller.setNostrField('about', 'second');
        answer(new Response());
        await saving;
      };
      return { save, type: () => {}, typed: () => [controller.nostr?.profile.about, controller.nostr?.loadedProfile.about] };
    }, ['second', 'first']],
    ['the job form', async (page) => {
      page.answer('cron.status', {}).answer('cron.list', { jobs: [] }).answer('cron.runs', { entries: [] }).answer('channels.status', {});
      const controller = new CronController(page.app);
      controller.updateForm({ name: 'first', scheduleKind: 'every', everyAmount: '5', everyUnit: 'minutes', payloadText: 'hi' });
      // The form is read-only while its add is out: a change typed meanwhile never lands.
      let during: unknown = null;
      const type = () => {
        controller.updateForm({ name: 'second' });
        during = [controller.submitting, controller.form.name];
      };
      return { save: () => controller.submit(), type, typed: () => during };
    }, [true, 'first']],
  ];

  it.each(FORMS)('%s', async (_name, make, expected) => {
    const page = fakeViewApp();
    const held = page.defer('skills.update');
    const heldAdd = page.defer('cron.add');
    const form = await make(page);
    const saving = form.save();
    form.type();
    held.resolve({ ok: true });
    heldAdd.resolve({ id: 'new' });
    await saving;
    expect(form.typed()).toEqual(expected);
  });

  it('another job chosen while the form\'s save is out stays in the form once the save answers', async () => {
    const page = fakeViewApp().answer('cron.status', {}).answer('cron.list', { jobs: [] }).answer('cron.runs', { entries: [] }).answer('channels.status', {});
    const held = page.defer('cron.update');
    const controller = new CronController(page.app);
    controller.edit({ id: 'j1', name: 'hourly', schedule: { kind: 'every', everyMs: 3_600_000 }, payload: { kind: 'systemEvent', text: 'hi' } });
    controller.updateForm({ name: 'hourly, renamed' });
    const saving = controller.submit();
    await controller.chooseJob({ id: 'j2', name: 'nightly', schedule: { kind: 'every', everyMs: 60_000 }, payload: { kind: 'systemEvent', text: 'hi' } });
    await controller.question.confirm();
    held.resolve({ ok: true });
    await saving;
    expect([controller.editingId, controller.form.name]).toEqual(['j2', 'nightly']);
  });
});
