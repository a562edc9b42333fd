// The debug view: snapshots with the audit, parameters that do not parse, a call's result, the event log.
import { DebugController } from '../../../../src/views/debug/controller';
import { renderDebug } from '../../../../src/views/debug/view';
import { fakeViewApp } from '../fake-view-app';
import { TS, jsonParseError, timeOfDay, type ViewTextCase } from './cases';

const STATUS = { version: '1.2.3', securityAudit: { summary: { critical: 1, warn: 2, info: 0 } } };
const EVENT = { ts: TS, event: 'presence', payload: { presence: [{ host: 'desk' }] } };
const METHODS = ['health', 'status', 'sessions.list'];

function debugPage() {
  const page = fakeViewApp()
    .answer('status', STATUS).answer('health', { ok: true }).answer('models.list', { models: [{ id: 'provider/model-large' }] })
    .answer('last-heartbeat', { ts: TS, status: 'ok-token' }).answer('sessions.list', { sessions: [] });
  return { page, controller: new DebugController(page.app) };
}

export const DEBUG_CASES: ViewTextCase[] = [
  {
    name: 'debug: snapshots with the audit, parameters that do not parse, the event log',
    build: async () => {
      const { controller } = debugPage();
      await controller.load();
      controller.setCall({ method: 'sessions.list', params: '{limit: 5' });
      await controller.call();
      const context = { methods: METHODS, eventLog: [EVENT], helloHealth: null };
      return { render: () => renderDebug(controller, context), data: [METHODS, EVENT, jsonParseError('{limit: 5'), timeOfDay(TS)] };
    },
  },
  {
    name: 'debug: a call result, no events',
    build: async () => {
      const { controller } = debugPage();
      controller.setCall({ method: 'sessions.list', params: '{}' });
      await controller.call();
      const context = { methods: METHODS, eventLog: [], helloHealth: { ok: true } };
      return { render: () => renderDebug(controller, context), data: [METHODS] };
    },
  },
];
