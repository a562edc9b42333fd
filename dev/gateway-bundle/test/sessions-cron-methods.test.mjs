// The session store and the scheduler of the stand-in, driven through their
// handlers as the protocol calls them; the events they send are recorded.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createCronMethods } from '../lib/methods/cron.mjs';
import { createSessionsMethods } from '../lib/methods/sessions.mjs';

const MINUTE = 60_000;

function withEvents(create) {
  const events = [];
  const module = create({ broadcast: (event, payload) => events.push({ event, payload }) });
  const call = (method, params = {}) => module.handlers[method](params);
  return { module, call, events };
}

const failureOf = (fn) => {
  try {
    fn();
  } catch (e) {
    return e.message;
  }
  return null;
};

describe('sessions', () => {
  const seeded = () => {
    const s = withEvents(createSessionsMethods);
    const now = Date.now();
    s.module.seed({
      sessions: [
        { key: 'agent:main:main', updatedAt: now - MINUTE, checkpoints: [{ checkpointId: 'a', createdAt: now - 3 * MINUTE }, { checkpointId: 'b', createdAt: now - 2 * MINUTE }] },
        { key: 'global', kind: 'global', updatedAt: now - 2 * MINUTE },
        { key: 'unknown-1', kind: 'unknown', updatedAt: now - 3 * MINUTE },
        { key: 'agent:main:old', ageMs: 90 * MINUTE },
      ],
      deleteFailures: { 'agent:main:old': 'session is locked' },
    });
    return s;
  };

  test('list applies its filters, newest first', () => {
    const { call } = seeded();
    const keys = (params) => call('sessions.list', params).sessions.map((s) => s.key);
    for (const [params, expected] of [
      [{}, ['agent:main:main', 'agent:main:old']],
      [{ includeGlobal: true }, ['agent:main:main', 'global', 'agent:main:old']],
      [{ includeGlobal: true, includeUnknown: true, activeMinutes: 60 }, ['agent:main:main', 'global', 'unknown-1']],
      [{ includeGlobal: true, limit: 1 }, ['agent:main:main']],
    ]) assert.deepEqual(keys(params), expected, JSON.stringify(params));
    assert.equal(call('sessions.list').sessions[0].compactionCheckpointCount, 2);
  });

  test('patch sets and clears overrides, refuses bad levels', () => {
    const { call, events } = seeded();
    call('sessions.patch', { key: 'agent:main:main', model: 'gpt-x', thinkingLevel: 'high', fastMode: true });
    call('sessions.patch', { key: 'agent:main:main', model: null });
    const [main] = call('sessions.list').sessions;
    assert.deepEqual([main.model, main.thinkingLevel, main.fastMode], [null, 'high', true]);
    assert.match(failureOf(() => call('sessions.patch', { key: 'agent:main:main', verboseLevel: 'loud' })), /invalid verboseLevel/);
    assert.deepEqual(events.map((e) => e.event), ['sessions.changed', 'sessions.changed']);
  });

  test('delete removes a key, fails for a scripted or unknown one', () => {
    const { call } = seeded();
    assert.equal(call('sessions.delete', { key: 'agent:main:main', deleteTranscript: true }).archived, true);
    assert.equal(failureOf(() => call('sessions.delete', { key: 'agent:main:old' })), 'session is locked');
    assert.match(failureOf(() => call('sessions.delete', { key: 'agent:main:main' })), /session not found/);
    assert.deepEqual(call('sessions.list').sessions.map((s) => s.key), ['agent:main:old']);
  });

  test('checkpoints: listed newest first, branch makes a session, restore drops later ones', () => {
    const { call } = seeded();
    assert.deepEqual(call('sessions.compaction.list', { key: 'agent:main:main' }).checkpoints.map((c) => c.checkpointId), ['b', 'a']);
    const branched = call('sessions.compaction.branch', { key: 'agent:main:main', checkpointId: 'a' });
    assert.ok(call('sessions.list').sessions.some((s) => s.key === branched.key));
    call('sessions.compaction.restore', { key: 'agent:main:main', checkpointId: 'a' });
    assert.deepEqual(call('sessions.compaction.list', { key: 'agent:main:main' }).checkpoints.map((c) => c.checkpointId), ['a']);
    assert.match(failureOf(() => call('sessions.compaction.restore', { key: 'agent:main:main', checkpointId: 'zz' })), /checkpoint not found/);
  });
});

describe('cron', () => {
  const job = (id, fields = {}) => ({
    id, name: id, schedule: { kind: 'every', everyMs: MINUTE }, payload: { kind: 'systemEvent', text: 'tick' }, ...fields,
  });

  test('list filters, sorts by next run (missing last) and pages', () => {
    const { module, call } = withEvents(createCronMethods);
    module.seed({
      jobs: [
        job('late', { state: { nextRunAtMs: 3000 } }),
        job('off', { enabled: false }),
        job('soon', { state: { nextRunAtMs: 1000, lastStatus: 'error' } }),
        job('daily', { schedule: { kind: 'cron', expr: '0 9 * * *' }, state: { nextRunAtMs: 2000 } }),
      ],
    });
    const ids = (params) => call('cron.list', params).jobs.map((j) => j.id);
    for (const [params, expected] of [
      [{}, ['soon', 'daily', 'late', 'off']],
      [{ sortDir: 'desc' }, ['late', 'daily', 'soon', 'off']],
      [{ enabled: 'disabled' }, ['off']],
      [{ scheduleKind: 'cron' }, ['daily']],
      [{ lastStatus: 'error' }, ['soon']],
      [{ lastStatus: 'never' }, ['daily', 'late', 'off']],
      [{ query: 'LAT' }, ['late']],
      [{ limit: 2, offset: 2 }, ['late', 'off']],
    ]) assert.deepEqual(ids(params), expected, JSON.stringify(params));
    assert.deepEqual(call('cron.list', { limit: 3 }), { ...call('cron.list', { limit: 3 }), hasMore: true, nextOffset: 3, total: 4 });
    assert.equal(call('cron.status').nextWakeAtMs, 1000);
  });

  test('a seeded run is its job\'s last one', () => {
    const { module, call } = withEvents(createCronMethods);
    module.seed({ jobs: [job('a')], runs: [{ jobId: 'a', ageMs: 2 * MINUTE, status: 'error', error: 'timed out' }, { jobId: 'a', ageMs: 5 * MINUTE }] });
    const [seeded] = call('cron.list').jobs;
    assert.deepEqual([seeded.state.lastStatus, seeded.state.lastError], ['error', 'timed out']);
    assert.ok(Math.abs(Date.now() - 2 * MINUTE - seeded.state.lastRunAtMs) < 1000);
    assert.deepEqual(call('cron.runs').entries.map((r) => r.status), ['error', 'ok']);
  });

  test('add checks the job; run records a run and tells the connections', () => {
    const { module, call, events } = withEvents(createCronMethods);
    module.seed({ jobs: [], runFailures: {} });
    for (const [fields, message] of [
      [{ name: '' }, /"name" is required/],
      [{ schedule: { kind: 'every', everyMs: 0 } }, /everyMs/],
      [{ schedule: { kind: 'cron', expr: '* *' } }, /cron expression/],
      [{ payload: { kind: 'agentTurn', message: ' ' } }, /"message" is required/],
    ]) assert.match(failureOf(() => call('cron.add', { ...job('x'), ...fields })), message);
    const added = call('cron.add', job(undefined, { name: 'Morning' }));
    call('cron.run', { id: added.id });
    const [run] = call('cron.runs', { scope: 'job', id: added.id }).entries;
    assert.equal(run.status, 'ok');
    assert.equal(call('cron.list').jobs[0].state.lastStatus, 'ok');
    assert.deepEqual(events.map((e) => e.payload.action), ['added', 'finished']);
    call('cron.update', { id: added.id, patch: { enabled: false } });
    assert.equal(call('cron.list').jobs[0].state.nextRunAtMs, null);
    call('cron.remove', { id: added.id });
    assert.equal(call('cron.status').jobs, 0);
  });
});
