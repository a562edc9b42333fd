// Every step of a view that would drop unsaved edits asks first: declined,
// the edits and the view stay as they were; confirmed, the step is taken.
// Without unsaved edits the step is taken at once.
import { describe, expect, it } from 'vitest';
import { AgentsController } from './agents/controller';
import { ChannelsController } from './channels/controller';
import { ConfigController } from './config/controller';
import { CronController } from './cron/controller';
import type { DiscardQuestion } from './discard-question';
import { fakeViewApp } from '../../test/support/views/fake-view-app';
import { ExecApprovalsEditor, allowlistOf, withAllowlist } from './nodes/exec-approvals';

type Page = ReturnType<typeof fakeViewApp>;

interface Case {
  question: DiscardQuestion;
  edit(): void;
  /** The step the user takes that would drop the edit. */
  step(): Promise<void>;
  /** What the view shows: the edit and where it stands. */
  shown(): unknown;
}

const approvals = async (page: Page) => {
  page.answer('exec.approvals.get', { hash: 'g1', file: { agents: { '*': { allowlist: [{ pattern: 'git' }] } } } })
    .answer('exec.approvals.node.get', { hash: 'n1', file: { agents: {} } });
  const editor = new ExecApprovalsEditor(page.app);
  await editor.load();
  return {
    editor,
    edit: () => editor.edit((file) => withAllowlist(file, '*', ['git', 'npm run *'])),
    shown: () => [editor.target, editor.draft ? allowlistOf(editor.draft, '*') : null],
  };
};

const agents = async (page: Page) => {
  page.answer('agents.list', { defaultId: 'ops', agents: [{ id: 'ops' }, { id: 'main' }] })
    .answer('config.get', { hash: 'h', config: {} })
    .answer('agent.identity.get', {})
    .answer('agents.files.list', { files: [{ name: 'SOUL.md' }, { name: 'TOOLS.md' }] })
    .respond('agents.files.get', (p) => ({ file: { content: `# ${String(p.agentId)} ${String(p.name)}` } }));
  const controller = new AgentsController({ ...page.app, sessionKey: 'main' });
  await controller.load();
  await controller.openFile('SOUL.md');
  return {
    controller,
    edit: () => controller.editFile('# typed'),
    shown: () => [controller.selectedId, controller.file?.name ?? null, controller.file?.draft ?? null],
  };
};

const CASES: [string, (page: Page) => Promise<Case>][] = [
  ['the configuration editor\'s reload', async (page) => {
    page.answer('config.schema', { schema: { type: 'object' } }).answer('config.get', { hash: 'h', config: { logging: { level: 'info' } } });
    const controller = new ConfigController({ ...page.app, applySessionKey: 'main' });
    await controller.load();
    return {
      question: controller.question,
      edit: () => controller.setField(['logging', 'level'], 'debug'),
      step: () => {
        page.answer('config.get', { hash: 'h2', config: { logging: { level: 'warn' } } });
        return controller.reload();
      },
      shown: () => [controller.dirty, controller.working],
    };
  }],
  ['exec approvals\' target switch', async (page) => {
    const { editor, edit, shown } = await approvals(page);
    return { question: editor.question, edit, step: () => editor.chooseTarget({ kind: 'node', nodeId: 'n1' }), shown };
  }],
  ['exec approvals\' reload', async (page) => {
    const { editor, edit, shown } = await approvals(page);
    const step = () => {
      page.answer('exec.approvals.get', { hash: 'g2', file: { agents: { '*': { allowlist: [{ pattern: 'make' }] } } } });
      return editor.reload();
    };
    return { question: editor.question, edit, step, shown };
  }],
  ['choosing another agent with a core file\'s text unsaved', async (page) => {
    const { controller, edit, shown } = await agents(page);
    return { question: controller.question, edit, step: () => controller.selectAgent('main'), shown };
  }],
  ['opening another core file with unsaved text', async (page) => {
    const { controller, edit, shown } = await agents(page);
    return { question: controller.question, edit, step: () => controller.chooseFile('TOOLS.md'), shown };
  }],
  ['closing a core file with unsaved text', async (page) => {
    const { controller, edit, shown } = await agents(page);
    return { question: controller.question, edit, step: () => controller.closeFile(), shown };
  }],
  ['editing another Nostr account\'s profile with unsaved fields', async (page) => {
    page.answer('channels.status', { channels: { nostr: {} }, channelAccounts: { nostr: [{ accountId: 'a', profile: { name: 'alpha' } }, { accountId: 'b', profile: { name: 'beta' } }] } })
      .answer('config.schema', { schema: {} }).answer('config.get', { hash: 'h', config: {} });
    const controller = new ChannelsController(page.app);
    await controller.load({ probe: false });
    controller.editNostrProfile('a');
    return {
      question: controller.question,
      edit: () => controller.setNostrField('about', 'typed'),
      step: () => controller.editNostrProfile('b'),
      shown: () => [controller.nostr?.accountId, controller.nostr?.profile],
    };
  }],
  ['editing another job with unsaved form input', async (page) => {
    const controller = new CronController(page.app);
    return {
      question: controller.question,
      edit: () => controller.updateForm({ name: 'typed' }),
      step: () => controller.chooseJob({ id: 'j2', name: 'nightly', schedule: { kind: 'every', everyMs: 60_000 }, payload: { kind: 'systemEvent', text: 'hi' } }),
      shown: () => [controller.editingId, controller.form.name],
    };
  }],
];

describe('a step that would drop unsaved edits', () => {
  it.each(CASES)('%s: asks; declined, everything stays; confirmed, the step is taken', async (_name, make) => {
    const page = fakeViewApp();
    const view = await make(page);
    view.edit();
    const edited = view.shown();
    const requests = page.requests.length;

    await view.step();
    expect(view.question.pending).not.toBeNull();
    view.question.cancel();
    expect([view.question.pending, view.shown(), page.requests.length]).toEqual([null, edited, requests]);

    await view.step();
    await view.question.confirm();
    expect(view.shown()).not.toEqual(edited);
  });

  it.each(CASES)('%s: without unsaved edits, taken at once', async (_name, make) => {
    const page = fakeViewApp();
    const view = await make(page);
    const before = view.shown();
    await view.step();
    expect(view.question.pending).toBeNull();
    expect(view.shown()).not.toEqual(before);
  });
});

it('editing the open Nostr account\'s profile again keeps what is typed and asks nothing', async () => {
  const page = fakeViewApp()
    .answer('channels.status', { channels: { nostr: {} }, channelAccounts: { nostr: [{ accountId: 'a', profile: { name: 'alpha' } }] } })
    .answer('config.schema', { schema: {} }).answer('config.get', { hash: 'h', config: {} });
  const controller = new ChannelsController(page.app);
  await controller.load({ probe: false });
  await controller.editNostrProfile('a');
  controller.setNostrField('about', 'typed');
  await controller.editNostrProfile('a');
  expect([controller.question.pending, controller.nostr?.profile]).toEqual([null, { name: 'alpha', about: 'typed' }]);
});
