// The sessions view: a paged list with overrides and checkpoints, its
// confirmations (the questions quoted as they are), loading and empty
// states, and the failures of a delete and of the subscription.
import { fakeViewApp, gatewayError } from '../fake-view-app';
import { THINKING_LEVELS, VERBOSE_LEVELS } from '../../../../src/views/session-levels';
import { BRANCH_CONFIRMATION_TEXT, RESTORE_CONFIRMATION_TEXT, SessionsController, deleteConfirmationText } from '../../../../src/views/sessions/controller';
import { renderSessions } from '../../../../src/views/sessions/view';
import { TS, dateAndTime, type ViewTextCase } from './cases';

const SESSIONS = Array.from({ length: 27 }, (_, i) => ({
  key: `agent:main:s${String(i).padStart(2, '0')}`, kind: i === 0 ? 'direct' : 'group', label: i === 0 ? 'Alice (Telegram)' : null,
  updatedAt: TS - i * 60_000, model: i === 0 ? 'provider/model' : null, thinkingLevel: i === 0 ? 'high' : null,
  fastMode: i === 0 ? true : null, totalTokens: 1200 + i, compactionCheckpointCount: i === 0 ? 2 : 0,
}));
const CHECKPOINTS = { checkpoints: [{ checkpointId: 'cp-1', createdAt: TS, summary: 'before the tools' }] };
const DELETE_REFUSED = 'session is busy';
/** The gateway's list (with its times as the browser writes them) and the levels the overrides offer, shown as they are. */
const DATA = [SESSIONS, SESSIONS.map((session) => dateAndTime(session.updatedAt)), CHECKPOINTS, THINKING_LEVELS, VERBOSE_LEVELS];

function sessionsPage(list: unknown = { sessions: SESSIONS }) {
  const page = fakeViewApp().answer('sessions.list', list).answer('sessions.compaction.list', CHECKPOINTS);
  return { page, controller: new SessionsController(page.app) };
}

export const SESSIONS_CASES: ViewTextCase[] = [
  {
    name: 'sessions: a list over two pages, checkpoints open, a delete that failed for one key, the branch question',
    build: async () => {
      const { page, controller } = sessionsPage();
      await controller.load();
      await controller.toggleCheckpoints(SESSIONS[0]!.key);
      page.respond('sessions.delete', ({ key }) => {
        if (key === SESSIONS[1]!.key) throw gatewayError('UNAVAILABLE', DELETE_REFUSED);
        return { ok: true };
      });
      controller.toggleSelected(SESSIONS[1]!.key);
      controller.toggleSelected(SESSIONS[2]!.key);
      controller.requestDelete();
      await controller.confirm();
      controller.requestBranch(SESSIONS[0]!.key, 'cp-1');
      return { render: () => renderSessions(controller), data: [...DATA, `${SESSIONS[1]!.key}: ${DELETE_REFUSED}`] };
    },
    quoted: [BRANCH_CONFIRMATION_TEXT],
  },
  {
    name: 'sessions: the delete and restore questions, checkpoints that failed to load',
    build: async () => {
      const deleting = sessionsPage();
      await deleting.controller.load();
      deleting.page.fail('sessions.compaction.list', gatewayError('UNAVAILABLE', 'no checkpoints here'));
      await deleting.controller.toggleCheckpoints(SESSIONS[3]!.key);
      deleting.controller.toggleSelected(SESSIONS[3]!.key);
      deleting.controller.requestDelete();
      const restoring = sessionsPage();
      await restoring.controller.load();
      restoring.controller.requestRestore(SESSIONS[0]!.key, 'cp-1');
      return { render: () => [renderSessions(deleting.controller), renderSessions(restoring.controller)], data: [...DATA, 'no checkpoints here'] };
    },
    quoted: [deleteConfirmationText(1), RESTORE_CONFIRMATION_TEXT],
  },
  {
    name: 'sessions: checkpoints loading, none at all, a failed subscription',
    build: async () => {
      const waiting = sessionsPage();
      await waiting.controller.load();
      waiting.page.defer('sessions.compaction.list');
      void waiting.controller.toggleCheckpoints(SESSIONS[0]!.key);
      const { page, controller } = sessionsPage();
      await controller.load();
      page.answer('sessions.compaction.list', { checkpoints: [] });
      await controller.toggleCheckpoints(SESSIONS[1]!.key);
      controller.showError('missing scope: operator.read');
      return { render: () => [renderSessions(waiting.controller), renderSessions(controller)], data: [...DATA, 'missing scope: operator.read'] };
    },
  },
  {
    name: 'sessions: the first load under way, an empty list',
    build: async () => {
      const waiting = sessionsPage();
      waiting.page.defer('sessions.list');
      void waiting.controller.load();
      const { controller } = sessionsPage({ sessions: [] });
      await controller.load();
      return { render: () => [renderSessions(waiting.controller), renderSessions(controller)], data: [] };
    },
  },
];
