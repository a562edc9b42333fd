// The overview (every answer in, every answer refused, answers of shapes it
// does not know) and the log-in gate, which shows the overview's hints.
import { vi } from 'vitest';
import { LOGIN_GATE_TEXTS, renderLoginGate, type LoginGateActions } from '../../../../src/app/login-gate';
import { gatewayError, fakeViewApp } from '../fake-view-app';
import { OverviewController } from '../../../../src/views/overview/controller';
import { renderOverview } from '../../../../src/views/overview/view';
import { TS, dateAndTime, type ViewTextCase } from './cases';

const HOUR_MS = 3_600_000;

function overviewAnswers(nowMs: number) {
  return {
    'channels.status': { ts: nowMs - 90_000 },
    'system-presence': [{ host: 'desk', ts: nowMs }],
    'sessions.list': { count: 4 },
    'cron.status': { enabled: false, jobs: 2, nextWakeAtMs: nowMs + 2 * HOUR_MS },
    'cron.list': { jobs: [{ name: 'Inbox sweep', state: { nextRunAtMs: nowMs + 2 * HOUR_MS } }] },
    status: { version: '1.2.3' },
    health: { ok: false },
    'models.list': { models: [{ id: 'provider/model' }] },
    'last-heartbeat': { ts: nowMs - 26 * HOUR_MS },
    'skills.status': { skills: [] },
    'sessions.usage': { totals: { totalTokens: 1234 } },
    'usage.cost': { totals: { totalCost: 0.5 } },
    'logs.tail': { lines: ['gateway started', { level: 'info' }], cursor: 1 },
  };
}

const HELLO = { snapshot: { uptimeMs: 7_500_000, policy: { tickIntervalMs: 30_000 } } };
const connectionRefused = (lastErrorCode: string) => ({ connected: true, lastError: null, lastErrorCode, eventLog: [], debugHealth: null });

async function overviewView(page: ReturnType<typeof fakeViewApp>, data: unknown[]) {
  const controller = new OverviewController(page.app);
  await controller.load();
  return { render: () => renderOverview(controller), data };
}

const NO_ACTIONS: LoginGateActions = {
  onGatewayUrlChange: () => {}, onTokenChange: () => {}, onPasswordChange: () => {},
  onToggleToken: () => {}, onTogglePassword: () => {}, onConnect: () => {},
};
const LOGIN_QUOTED = [
  LOGIN_GATE_TEXTS.title, LOGIN_GATE_TEXTS.gatewayUrlPlaceholder, LOGIN_GATE_TEXTS.tokenPlaceholder, LOGIN_GATE_TEXTS.showToken,
  LOGIN_GATE_TEXTS.hidePassword, LOGIN_GATE_TEXTS.help, ...LOGIN_GATE_TEXTS.commands,
];

export const OVERVIEW_CASES: ViewTextCase[] = [
  {
    name: 'overview: every answer in, the hints for a pairing refusal on a plain-HTTP page',
    build: async () => {
      vi.stubGlobal('isSecureContext', false);
      const answers = overviewAnswers(Date.now());
      const page = fakeViewApp({ hello: HELLO, connection: connectionRefused('PAIRING_REQUIRED') });
      for (const [method, answer] of Object.entries(answers)) page.answer(method, answer);
      return overviewView(page, [answers, dateAndTime(answers['cron.status'].nextWakeAtMs)]);
    },
  },
  {
    name: 'overview: every answer refused, a trusted proxy, refused credentials',
    build: async () => {
      const page = fakeViewApp({ hello: { snapshot: { authMode: 'trusted-proxy' } }, connection: connectionRefused('AUTH_TOKEN_MISMATCH') });
      const refused = 'scheduler offline';
      for (const method of Object.keys(overviewAnswers(TS))) page.fail(method, gatewayError('UNAVAILABLE', refused));
      return overviewView(page, [refused]);
    },
  },
  {
    name: 'overview: answers of shapes it does not know, a scheduler that is on',
    build: async () => {
      const page = fakeViewApp();
      for (const method of Object.keys(overviewAnswers(TS))) page.answer(method, {});
      page.answer('cron.status', { enabled: true, jobs: 0 });
      return overviewView(page, []);
    },
  },
  {
    name: 'log-in gate: the last error and every hint, the password shown',
    build: async () => {
      const lastError = 'gateway token mismatch';
      const state = {
        basePath: '', gatewayUrl: 'ws://127.0.0.1:28789', token: '', password: 'typed', tokenVisible: false, passwordVisible: true,
        lastError, hints: ['pairing', 'auth', 'insecure'] as const,
      };
      return { render: () => renderLoginGate(state, NO_ACTIONS), data: [lastError, state.gatewayUrl] };
    },
    quoted: LOGIN_QUOTED,
  },
];
