// The scheduler: its status, the jobs (filtered, sorted and paged by the
// gateway), their run history, and add / update / remove / run now. Nothing
// runs by itself: a job runs when asked (cron.run), which records a run and
// tells the connections with a "cron" event.
//
// Fixture (POST /fixtures/cron):
//   { enabled?: true, jobs: [{ id, name, enabled?, schedule, payload, state?: { nextRunAtMs, lastStatus, ... } }],
//     runs?: [{ jobId, ts (or ageMs: that long ago), status, summary?, error?, durationMs? }],   // a job's newest run is its last one
//     runFailures?: { "<job id>": "<error>" } }   // cron.run of that job records a failed run

import { isPlainObject } from '../common.mjs';
import { invalidRequest, requireFixture, requireText } from './method-error.mjs';

const MINUTE_MS = 60_000;
const DEFAULT_PAGE = 50;
const MAX_PAGE = 200;
const SCHEDULE_KINDS = ['at', 'every', 'cron'];
const PAYLOAD_KINDS = ['systemEvent', 'agentTurn'];
const JOB_FIELDS = ['name', 'description', 'agentId', 'enabled', 'schedule', 'sessionTarget', 'wakeMode', 'payload', 'delivery', 'deleteAfterRun'];

function checkSchedule(schedule) {
  if (!isPlainObject(schedule) || !SCHEDULE_KINDS.includes(schedule.kind)) throw invalidRequest('invalid schedule: kind must be at, every or cron');
  if (schedule.kind === 'at' && !Number.isFinite(Date.parse(schedule.at))) throw invalidRequest('invalid schedule: "at" must be a date and time');
  if (schedule.kind === 'every' && !(Number.isInteger(schedule.everyMs) && schedule.everyMs > 0)) throw invalidRequest('invalid schedule: "everyMs" must be a positive whole number');
  if (schedule.kind === 'cron' && (typeof schedule.expr !== 'string' || schedule.expr.trim().split(/\s+/).length < 5)) {
    throw invalidRequest('invalid schedule: "expr" must be a cron expression of five or six fields');
  }
}

function checkPayload(payload) {
  if (!isPlainObject(payload) || !PAYLOAD_KINDS.includes(payload.kind)) throw invalidRequest('invalid payload: kind must be systemEvent or agentTurn');
  const text = payload.kind === 'systemEvent' ? payload.text : payload.message;
  if (typeof text !== 'string' || text.trim() === '') throw invalidRequest(`invalid payload: "${payload.kind === 'systemEvent' ? 'text' : 'message'}" is required`);
}

function checkJob(job) {
  if (typeof job.name !== 'string' || job.name.trim() === '') throw invalidRequest('invalid job: "name" is required');
  checkSchedule(job.schedule);
  checkPayload(job.payload);
  if (job.sessionTarget === 'main' && job.payload.kind !== 'systemEvent') throw invalidRequest('main session jobs need a systemEvent payload');
  if (job.sessionTarget === 'isolated' && job.payload.kind !== 'agentTurn') throw invalidRequest('isolated session jobs need an agentTurn payload');
}

// The stand-in's own idea of the next run: good enough for a list to sort on.
function nextRunOf(job, now) {
  if (!job.enabled) return null;
  const { schedule } = job;
  if (schedule.kind === 'at') {
    const at = Date.parse(schedule.at);
    return at > now ? at : null;
  }
  if (schedule.kind === 'every') return now + schedule.everyMs;
  return Math.floor(now / MINUTE_MS) * MINUTE_MS + MINUTE_MS;
}

function pageOf(params) {
  const limit = Number.isInteger(params.limit) && params.limit > 0 ? Math.min(params.limit, MAX_PAGE) : DEFAULT_PAGE;
  const offset = Number.isInteger(params.offset) && params.offset > 0 ? params.offset : 0;
  return { limit, offset };
}

function paged(rows, params, member) {
  const { limit, offset } = pageOf(params);
  const slice = rows.slice(offset, offset + limit);
  const nextOffset = offset + slice.length;
  const hasMore = nextOffset < rows.length;
  return { [member]: slice, total: rows.length, offset, limit, hasMore, nextOffset: hasMore ? nextOffset : null };
}

const matchesQuery = (job, query) =>
  query === '' || [job.name, job.description, job.id, job.agentId].some((v) => typeof v === 'string' && v.toLowerCase().includes(query));

// Missing values sort last whatever the direction.
function compareBy(key, dir) {
  const value = (job) => (key === 'name' ? job.name.toLowerCase() : key === 'updatedAtMs' ? job.updatedAtMs : job.state[key] ?? null);
  return (a, b) => {
    const [x, y] = [value(a), value(b)];
    if (x === y) return 0;
    if (x === null) return 1;
    if (y === null) return -1;
    return (x < y ? -1 : 1) * (dir === 'desc' ? -1 : 1);
  };
}

export function createCronMethods(gateway) {
  let enabled = true;
  let jobs = [];
  let runs = [];
  let runFailures = {};
  let nextId = 1;

  const find = (id) => {
    const job = jobs.find((j) => j.id === id);
    if (!job) throw invalidRequest(`unknown cron job id: ${id}`);
    return job;
  };
  const announce = (payload) => gateway.broadcast('cron', { ...payload, ts: Date.now() });

  function makeJob(fields, now) {
    const job = {
      id: typeof fields.id === 'string' && fields.id !== '' ? fields.id : `job-${nextId++}`,
      description: '',
      agentId: null,
      enabled: true,
      sessionTarget: fields.payload?.kind === 'agentTurn' ? 'isolated' : 'main',
      wakeMode: 'now',
      delivery: null,
      createdAtMs: now,
      updatedAtMs: now,
      ...Object.fromEntries(JOB_FIELDS.filter((f) => Object.hasOwn(fields, f)).map((f) => [f, fields[f]])),
    };
    checkJob(job);
    job.state = { nextRunAtMs: nextRunOf(job, now), lastRunAtMs: null, lastStatus: null, lastError: null, lastDurationMs: null, ...fields.state };
    return job;
  }

  const status = () => {
    const wakes = jobs.map((j) => j.state.nextRunAtMs).filter((ms) => typeof ms === 'number');
    return { enabled, jobs: jobs.length, nextWakeAtMs: wakes.length ? Math.min(...wakes) : null, storePath: 'cron/jobs.json' };
  };

  // Filters, sort and page as the view asks: includeDisabled (false: enabled
  // jobs only), query, enabled, scheduleKind, lastStatus ("all" or absent: no
  // filter), sortBy, sortDir, limit, offset.
  const list = (params) => {
    const p = isPlainObject(params) ? params : {};
    const query = typeof p.query === 'string' ? p.query.trim().toLowerCase() : '';
    const rows = jobs.filter((job) => matchesQuery(job, query)
      && (p.includeDisabled !== false || job.enabled)
      && (p.enabled === undefined || p.enabled === 'all' || job.enabled === (p.enabled === 'enabled'))
      && (p.scheduleKind === undefined || p.scheduleKind === 'all' || job.schedule.kind === p.scheduleKind)
      && (p.lastStatus === undefined || p.lastStatus === 'all' || (job.state.lastStatus ?? 'never') === p.lastStatus));
    const sortBy = ['nextRunAtMs', 'lastRunAtMs', 'name', 'updatedAtMs'].includes(p.sortBy) ? p.sortBy : 'nextRunAtMs';
    rows.sort(compareBy(sortBy, p.sortDir === 'desc' ? 'desc' : 'asc'));
    return paged(rows, p, 'jobs');
  };

  const runsOf = (params) => {
    const p = isPlainObject(params) ? params : {};
    const rows = runs.filter((r) => p.scope !== 'job' || r.jobId === p.id).sort((a, b) => b.ts - a.ts);
    return paged(rows, p, 'entries');
  };

  const run = (params) => {
    const job = find(requireText(params, 'id'));
    const now = Date.now();
    const error = Object.hasOwn(runFailures, job.id) ? runFailures[job.id] : null;
    const entry = { ts: now, jobId: job.id, jobName: job.name, action: 'finished', status: error ? 'error' : 'ok', error, summary: error ? null : `ran ${job.name}`, runAtMs: now, durationMs: 5 };
    runs.push(entry);
    job.state = { ...job.state, lastRunAtMs: now, lastStatus: entry.status, lastError: error, lastDurationMs: entry.durationMs, nextRunAtMs: nextRunOf(job, now) };
    announce({ jobId: job.id, action: 'finished', status: entry.status });
    return { ok: true, ran: true };
  };

  return {
    handlers: {
      'cron.status': status,
      'cron.list': list,
      'cron.runs': runsOf,
      'cron.add': (params) => {
        if (!isPlainObject(params)) throw invalidRequest('invalid cron.add params');
        const job = makeJob({ ...params, id: undefined, state: undefined }, Date.now());
        jobs.push(job);
        announce({ jobId: job.id, action: 'added' });
        return job;
      },
      'cron.update': (params) => {
        const job = find(requireText(params, 'id'));
        if (!isPlainObject(params.patch)) throw invalidRequest('invalid cron.update params: "patch" must be an object');
        const now = Date.now();
        const updated = makeJob({ ...job, ...params.patch, id: job.id, state: job.state, createdAtMs: job.createdAtMs }, now);
        updated.createdAtMs = job.createdAtMs;
        updated.state.nextRunAtMs = nextRunOf(updated, now);
        jobs = jobs.map((j) => (j.id === job.id ? updated : j));
        announce({ jobId: job.id, action: 'updated' });
        return updated;
      },
      'cron.remove': (params) => {
        const job = find(requireText(params, 'id'));
        jobs = jobs.filter((j) => j !== job);
        announce({ jobId: job.id, action: 'removed' });
        return { ok: true, removed: true };
      },
      'cron.run': run,
    },
    seed(fixture) {
      const body = requireFixture(fixture);
      if (body.jobs !== undefined && !Array.isArray(body.jobs)) throw new Error('"jobs" must be a list');
      if (body.runs !== undefined && !Array.isArray(body.runs)) throw new Error('"runs" must be a list');
      const now = Date.now();
      nextId = 1;
      enabled = body.enabled !== false;
      runFailures = isPlainObject(body.runFailures) ? { ...body.runFailures } : {};
      try {
        jobs = (body.jobs ?? []).map((entry) => makeJob(entry, now));
      } catch (e) {
        throw new Error(`a fixture job is invalid: ${e.message}`);
      }
      const names = new Map(jobs.map((j) => [j.id, j.name]));
      runs = (body.runs ?? []).map(({ ageMs, ...r }) => {
        const ts = typeof ageMs === 'number' ? now - ageMs : r.ts;
        return { status: 'ok', error: null, summary: null, durationMs: 0, ...r, ts, jobName: names.get(r.jobId) ?? r.jobId, runAtMs: ts };
      });
      for (const job of jobs) {
        const last = runs.filter((r) => r.jobId === job.id).sort((a, b) => b.ts - a.ts)[0];
        if (last && job.state.lastRunAtMs === null) {
          job.state = { ...job.state, lastRunAtMs: last.ts, lastStatus: last.status, lastError: last.error, lastDurationMs: last.durationMs };
        }
      }
    },
  };
}
