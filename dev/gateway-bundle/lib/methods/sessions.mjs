// The session store: list with its filters, per-session overrides, delete,
// and the compaction checkpoints a session keeps (list, branch, restore).
// Every change tells the connections with "sessions.changed".
//
// Fixture (POST /fixtures/sessions):
//   { sessions: [{ key, kind?, label?, updatedAt? (or ageMs: that long ago), model?, ..., checkpoints?: [{ checkpointId, createdAt?, summary? }] }],
//     deleteFailures?: { "<key>": "<message>" } }   // sessions.delete of that key fails with the message

import { isPlainObject } from '../common.mjs';
import { invalidRequest, requireFixture, requireText } from './method-error.mjs';

const OVERRIDE_FIELDS = ['label', 'model', 'thinkingLevel', 'verboseLevel', 'fastMode'];
const THINKING_LEVELS = ['off', 'minimal', 'low', 'medium', 'high'];
const VERBOSE_LEVELS = ['off', 'on', 'full'];
const MINUTE_MS = 60_000;

function normaliseSession(entry, now) {
  if (!isPlainObject(entry) || typeof entry.key !== 'string' || entry.key.trim() === '') {
    throw new Error('every fixture session needs a non-empty "key"');
  }
  const { checkpoints = [], ageMs, ...session } = entry;
  if (!Array.isArray(checkpoints)) throw new Error(`session ${entry.key}: "checkpoints" must be a list`);
  return {
    kind: 'direct',
    label: null,
    updatedAt: typeof ageMs === 'number' ? now - ageMs : now,
    model: null,
    thinkingLevel: null,
    verboseLevel: null,
    fastMode: null,
    inputTokens: 0,
    outputTokens: 0,
    totalTokens: 0,
    ...session,
    checkpoints: checkpoints.map((c, index) => ({
      checkpointId: String(c?.checkpointId ?? `cp-${index + 1}`),
      createdAt: typeof c?.createdAt === 'number' ? c.createdAt : now - (checkpoints.length - index) * MINUTE_MS,
      summary: typeof c?.summary === 'string' ? c.summary : '',
      messageCount: typeof c?.messageCount === 'number' ? c.messageCount : 0,
    })),
  };
}

// What a list shows of a session: everything but its checkpoints, which
// have their own method; their count helps the view offer them.
function listed({ checkpoints, ...session }) {
  return { ...session, compactionCheckpointCount: checkpoints.length };
}

function checkOverride(field, value) {
  if (value === null) return;
  if (field === 'fastMode' ? typeof value !== 'boolean' : typeof value !== 'string') {
    throw invalidRequest(`invalid sessions.patch params: "${field}" has the wrong type`);
  }
  if (field === 'thinkingLevel' && !THINKING_LEVELS.includes(value)) throw invalidRequest(`invalid thinkingLevel: ${value}`);
  if (field === 'verboseLevel' && !VERBOSE_LEVELS.includes(value)) throw invalidRequest(`invalid verboseLevel: ${value}`);
}

export function createSessionsMethods(gateway) {
  let sessions = [normaliseSession({ key: 'agent:main:main', label: 'main' }, Date.now())];
  let deleteFailures = {};
  let branchCount = 0;

  const find = (key) => {
    const session = sessions.find((s) => s.key === key);
    if (!session) throw invalidRequest(`session not found: ${key}`);
    return session;
  };
  const changed = (key, reason) => gateway.broadcast('sessions.changed', { key, reason, ts: Date.now() });
  const checkpointOf = (session, checkpointId) => {
    const checkpoint = session.checkpoints.find((c) => c.checkpointId === checkpointId);
    if (!checkpoint) throw invalidRequest(`checkpoint not found: ${checkpointId}`);
    return checkpoint;
  };

  const list = (params) => {
    const p = isPlainObject(params) ? params : {};
    const now = Date.now();
    let rows = sessions.filter((s) => (s.kind !== 'global' || p.includeGlobal === true) && (s.kind !== 'unknown' || p.includeUnknown === true));
    if (typeof p.activeMinutes === 'number' && p.activeMinutes > 0) rows = rows.filter((s) => now - s.updatedAt <= p.activeMinutes * MINUTE_MS);
    rows = [...rows].sort((a, b) => b.updatedAt - a.updatedAt);
    if (typeof p.limit === 'number' && p.limit > 0) rows = rows.slice(0, p.limit);
    return { ts: now, path: 'sessions.json', count: rows.length, defaults: { model: null, contextTokens: null }, sessions: rows.map(listed) };
  };

  const patch = (params) => {
    const session = find(requireText(params, 'key'));
    for (const field of OVERRIDE_FIELDS) {
      if (!Object.hasOwn(params, field)) continue;
      checkOverride(field, params[field]);
      session[field] = params[field];
    }
    session.updatedAt = Date.now();
    changed(session.key, 'patch');
    return { ok: true, key: session.key, entry: listed(session) };
  };

  const remove = (params) => {
    const key = requireText(params, 'key');
    if (Object.hasOwn(deleteFailures, key)) throw invalidRequest(deleteFailures[key]);
    find(key);
    sessions = sessions.filter((s) => s.key !== key);
    changed(key, 'delete');
    return { ok: true, key, deleted: true, archived: params.deleteTranscript === true };
  };

  // A branch is a new session that starts from the checkpoint's transcript.
  const branch = (params) => {
    const session = find(requireText(params, 'key'));
    const checkpoint = checkpointOf(session, requireText(params, 'checkpointId'));
    branchCount += 1;
    const key = `${session.key}:branch-${branchCount}`;
    sessions.push(normaliseSession({
      key, kind: session.kind, label: `${session.label ?? session.key} (branch)`, model: session.model, checkpoints: [],
    }, Date.now()));
    changed(key, 'branch');
    return { ok: true, key, sourceKey: session.key, checkpointId: checkpoint.checkpointId };
  };

  // Restoring drops the checkpoints taken after the restored one.
  const restore = (params) => {
    const session = find(requireText(params, 'key'));
    const checkpoint = checkpointOf(session, requireText(params, 'checkpointId'));
    session.checkpoints = session.checkpoints.filter((c) => c.createdAt <= checkpoint.createdAt);
    session.updatedAt = Date.now();
    changed(session.key, 'restore');
    return { ok: true, key: session.key, checkpointId: checkpoint.checkpointId };
  };

  return {
    handlers: {
      'sessions.list': list,
      'sessions.patch': patch,
      'sessions.delete': remove,
      'sessions.compaction.list': (params) => {
        const session = find(requireText(params, 'key'));
        return { key: session.key, checkpoints: [...session.checkpoints].sort((a, b) => b.createdAt - a.createdAt) };
      },
      'sessions.compaction.branch': branch,
      'sessions.compaction.restore': restore,
    },
    seed(fixture) {
      const { sessions: entries = [], deleteFailures: failures = {} } = requireFixture(fixture);
      if (!Array.isArray(entries)) throw new Error('"sessions" must be a list');
      if (!isPlainObject(failures)) throw new Error('"deleteFailures" must map keys to messages');
      const now = Date.now();
      sessions = entries.map((entry) => normaliseSession(entry, now));
      deleteFailures = { ...failures };
      branchCount = 0;
    },
  };
}
