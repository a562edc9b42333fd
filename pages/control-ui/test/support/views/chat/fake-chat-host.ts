// The chat controller's page for tests: fakeViewApp's page and gateway, with
// the members the chat changes (session key, settings, onboarding) writable
// and every chat and session method answering { ok: true } until a test
// says otherwise.
import type { ViewAppHost } from '../../../../src/app/view-controllers';
import { fakeViewApp } from '../fake-view-app';

type Writable<T> = { -readonly [K in keyof T]: T[K] };

const CHAT_METHODS = ['chat.history', 'chat.send', 'chat.abort', 'sessions.list', 'sessions.patch', 'sessions.reset', 'sessions.compact', 'sessions.steer', 'models.list', 'agents.list', 'agent.identity.get'];

export function fakeChatPage() {
  const page = fakeViewApp();
  const host: Writable<ViewAppHost> = {
    ...page.app,
    setSessionKey: (key) => { host.sessionKey = key; },
    applySettings: (next) => { host.settings = next; },
  };
  for (const method of CHAT_METHODS) page.answer(method, { ok: true });
  return {
    page,
    host,
    /** The parameters of every request of `method`, in order. */
    callsOf: (method: string) => page.requests.filter((request) => request.method === method).map((request) => request.params as Record<string, unknown>),
  };
}
