// Loads that may overlap (a hello's reload beside the tab's own): an earlier
// request answering after a later one does not put its older data back.
import { describe, expect, it } from 'vitest';
import { fakeChatPage } from '../../test/support/views/chat/fake-chat-host';
import { AgentsController } from './agents/controller';
import { ChatController } from './chat/controller';
import { CronController } from './cron/controller';
import { DebugController } from './debug/controller';

type ChatPage = ReturnType<typeof fakeChatPage>;

interface Case {
  method: string;
  /** The method's answer naming `name`. */
  answer: (name: string) => unknown;
  /** The view; `reload` is one of the overlapping loads, `shown` what the view took of the answer. */
  make: ({ page, host }: ChatPage) => { reload: () => Promise<unknown>; shown: () => unknown };
}

const cases: Record<string, Case> = {
  'the chat\'s model picker (models.list)': {
    method: 'models.list',
    answer: (name) => ({ models: [{ id: name }] }),
    make: ({ host }) => {
      const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
      return { reload: () => chat.load(), shown: () => chat.models.map((row) => row.id) };
    },
  },
  'the chat\'s agent picker (agents.list)': {
    method: 'agents.list',
    answer: (name) => ({ agents: [{ id: name }], defaultId: name }),
    make: ({ host }) => {
      const chat = new ChatController(host, async () => new Response('{}', { status: 404 }));
      return { reload: () => chat.loadAgents(), shown: () => chat.agents.map((row) => row.id) };
    },
  },
  'the agents view\'s list (agents.list)': {
    method: 'agents.list',
    answer: (name) => ({ agents: [{ id: name }], defaultId: name }),
    make: ({ page }) => {
      const view = new AgentsController({ ...page.app, sessionKey: 'main' });
      return { reload: () => view.loadList(), shown: () => view.agents.map((agent) => agent.id) };
    },
  },
  'the debug view\'s health (health)': {
    method: 'health',
    answer: (name) => ({ ok: true, name }),
    make: ({ page }) => {
      const view = new DebugController(page.app);
      return { reload: () => view.loadHealth(), shown: () => [(view.health as { name: string }).name] };
    },
  },
  'the cron form\'s delivery channels (channels.status)': {
    method: 'channels.status',
    answer: (name) => ({ channelOrder: [name], channels: { [name]: {} } }),
    make: ({ page }) => {
      const view = new CronController(page.app);
      const client = page.app.gatewayClient()!;
      const load = (view as unknown as { loadDeliveryChannels(c: typeof client): Promise<void> }).loadDeliveryChannels.bind(view);
      return { reload: () => load(client), shown: () => view.deliveryChannels.filter((channel) => channel !== 'last') };
    },
  },
};

describe.each(Object.entries(cases))('%s', (_name, { method, answer, make }) => {
  it('keeps the later request\'s answer when the earlier one arrives after it', async () => {
    const chatPage = fakeChatPage();
    const { page } = chatPage;
    let release = () => {};
    const held = new Promise<void>((resolve) => { release = resolve; });
    let requests = 0;
    page.respond(method, () => {
      requests += 1;
      return requests === 1 ? held.then(() => answer('old')) : answer('new');
    });
    const view = make(chatPage);
    const first = view.reload();
    await Promise.resolve();
    await view.reload();
    expect(view.shown()).toEqual(['new']);
    release();
    await first;
    await new Promise((resolve) => { setTimeout(resolve, 0); });
    expect([view.shown(), requests]).toEqual([['new'], 2]);
  });
});
