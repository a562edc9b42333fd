// Drafts, revealed secrets and typed keys belong to one gateway: a hello from
// another one drops them and names the views whose unsaved edits went; a
// reconnect to the same gateway keeps them.
import { describe, expect, it } from 'vitest';
import { fakeViewApp } from '../../test/support/views/fake-view-app';
import { withAllowlist } from '../views/nodes/exec-approvals';
import { GatewayBoundViews } from './gateway-bound-views';
import { createViewControllers } from './view-controllers';

const PAGE = 'http://127.0.0.1:28789/overview';
const CONFIG = { gateway: { auth: { token: 'secret-of-a' } }, agents: { list: [{ id: 'ops', model: 'a/b' }] } };

// Every view with something of gateway A: the configuration edited with all
// secrets revealed, an agent's settings and core file, exec approvals, a skill
// key, a job form.
async function viewsOfGatewayA() {
  const page = fakeViewApp()
    .answer('config.schema', { schema: { type: 'object' }, uiHints: {} })
    .answer('config.get', { hash: 'h', config: CONFIG, raw: JSON.stringify(CONFIG) })
    .answer('agents.list', { agents: [{ id: 'ops' }] }).answer('agent.identity.get', {})
    .answer('agents.files.get', { file: { content: '# soul' } })
    .answer('exec.approvals.get', { hash: 'x', file: { agents: {} } });
  const views = createViewControllers(page.app);
  await views.config.load();
  views.config.toggleRevealAll();
  views.config.setField(['gateway', 'auth', 'token'], 'secret-of-a-2');
  await views.agents.load();
  views.agents.setModel('ops', 'c/d');
  await views.agents.openFile('SOUL.md');
  views.agents.editFile('# typed on a');
  await views.nodes.approvals.load();
  views.nodes.approvals.edit((file) => withAllowlist(file, '*', ['make']));
  views.skills.setApiKeyDraft('weather', 'key-of-a');
  views.cron.updateForm({ name: 'job on a' });
  return views;
}

// What of gateway A the views still hold.
function heldOfA(views: Awaited<ReturnType<typeof viewsOfGatewayA>>) {
  return {
    configDirty: views.config.dirty,
    revealed: views.config.revealedAll,
    rawShowsSecret: views.config.rawText.includes('secret-of-a'),
    agentSettings: views.agents.settings.dirty,
    agentFile: views.agents.file?.draft ?? null,
    approvals: views.nodes.approvals.dirty,
    skillKey: views.skills.apiKeyDrafts.get('weather') ?? null,
    jobForm: views.cron.form.name,
  };
}

describe('GatewayBoundViews', () => {
  it('a reconnect to the same gateway keeps every draft and revealed secret', async () => {
    const views = await viewsOfGatewayA();
    const bound = new GatewayBoundViews();
    const before = heldOfA(views);
    bound.enter('ws://127.0.0.1:28789', PAGE, views);
    bound.enter('ws://127.0.0.1:28789/', PAGE, views);
    expect([heldOfA(views), bound.dropped]).toEqual([before, []]);
    expect(before).toMatchObject({ configDirty: true, revealed: true, rawShowsSecret: true });
  });

  it('another gateway drops them and names the views whose unsaved edits went', async () => {
    const views = await viewsOfGatewayA();
    const bound = new GatewayBoundViews();
    bound.enter('ws://127.0.0.1:28789', PAGE, views);
    bound.enter('ws://10.0.0.2:28789', PAGE, views);
    expect(heldOfA(views)).toEqual({
      configDirty: false, revealed: false, rawShowsSecret: false, agentSettings: false, agentFile: null, approvals: false, skillKey: null, jobForm: '',
    });
    expect(bound.dropped).toEqual(['config', 'agents', 'nodes', 'cron', 'skills']);
    bound.dismiss();
    expect(bound.dropped).toEqual([]);
  });

  it('a chat run kept across reconnects to one gateway ends at the hello of another', async () => {
    const page = fakeViewApp().answer('chat.send', { ok: true });
    const views = createViewControllers(page.app);
    const bound = new GatewayBoundViews();
    bound.enter('ws://127.0.0.1:28789', PAGE, views);
    views.chat.message = 'hello';
    await views.chat.send();
    views.chat.resumeRun();
    bound.enter('ws://127.0.0.1:28789', PAGE, views);
    expect(views.chat.busy).toBe(true);
    bound.enter('ws://10.0.0.2:28789', PAGE, views);
    expect([views.chat.busy, bound.dropped]).toEqual([false, []]);
  });

  it('another gateway with nothing unsaved drops the revealed secrets and tells nothing', async () => {
    const page = fakeViewApp()
      .answer('config.schema', { schema: { type: 'object' } })
      .answer('config.get', { hash: 'h', config: CONFIG });
    const views = createViewControllers(page.app);
    await views.config.load();
    views.config.toggleRevealAll();
    const bound = new GatewayBoundViews();
    bound.enter('', PAGE, views);
    bound.enter('ws://10.0.0.2:28789', PAGE, views);
    expect([views.config.revealedAll, views.config.working, bound.dropped]).toEqual([false, null, []]);
  });
  it.each(['ws://localhost:28789', 'ws://127.0.0.2:28789/', 'ws://[::1]:28789'])('counts %s as the same gateway as 127.0.0.1 and keeps the drafts', async (spelling) => {
    const views = await viewsOfGatewayA();
    const bound = new GatewayBoundViews();
    const before = heldOfA(views);
    bound.enter('ws://127.0.0.1:28789', PAGE, views);
    expect(bound.droppedBy(spelling, PAGE, views)).toEqual([]);
    bound.enter(spelling, PAGE, views);
    expect([heldOfA(views), bound.dropped]).toEqual([before, []]);
  });

  it('asks before a Connect to another gateway drops unsaved edits, naming the views, and connects only once confirmed', async () => {
    const views = await viewsOfGatewayA();
    const bound = new GatewayBoundViews();
    bound.enter('ws://127.0.0.1:28789', PAGE, views);
    let connects = 0;
    const connect = () => { connects += 1; };
    await bound.askBeforeConnect('ws://localhost:28789', PAGE, views, connect);
    expect([connects, bound.question.pending]).toEqual([1, null]);

    const before = heldOfA(views);
    await bound.askBeforeConnect('ws://10.0.0.2:28789', PAGE, views, connect);
    expect([connects, bound.asked]).toEqual([1, ['config', 'agents', 'nodes', 'cron', 'skills']]);
    bound.question.cancel();
    expect([connects, heldOfA(views)]).toEqual([1, before]);
    await bound.askBeforeConnect('ws://10.0.0.2:28789', PAGE, views, connect);
    await bound.question.confirm();
    expect(connects).toBe(2);
  });
});
