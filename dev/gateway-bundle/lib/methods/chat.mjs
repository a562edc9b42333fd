// The chat's methods: a history per session, sends that are acknowledged at
// once (a send whose idempotency key was taken before is acknowledged again
// and runs nothing new) and answered by "chat" events (deltas, then a final) at the pace the
// fixture sets, aborts, "agent" tool events before the answer, and modes that
// never acknowledge a send or end a run with an error. Also the few session
// actions the chat offers (reset, compact, steer) and the model catalogue;
// the session list and its overrides are the sessions module's. A fixture's
// sessions give the history its thinking level.
//
// Fixture (POST /fixtures/chat), every member optional:
//   { histories: { "<sessionKey>": [messages] },
//     sessions: [{ key, label?, model?, ... }],
//     models: [{ id, name?, provider? }],
//     reply: "text of every answer" (default: an echo of the message),
//     chunks: 4,                 // deltas per answer
//     paceMs: 40,                // between two events of a run
//     tools: [{ name, args?, result? }],   // tool calls shown before the answer
//     mode: "normal" | "never-ack" | "error" | "refuse",
//     errorMessage: "model overloaded",
//     echoKeys: true,            // false: stored copies carry neither the send's
//                                // idempotency key nor a stopped answer's run,
//                                // which the protocol does not promise
//     storeWhileStreaming: false } // true: the history holds the answer so far
//                                // while the run streams (its final replaces it)

import { isPlainObject } from '../common.mjs';
import { MethodError, invalidRequest, requireFixture, requireText } from './method-error.mjs';

const MODES = ['normal', 'never-ack', 'error', 'refuse'];
const DEFAULT_PACE_MS = 40;
const DEFAULT_CHUNKS = 4;

function defaults() {
  return {
    histories: new Map(),
    sessions: new Map(),
    models: [],
    reply: null,
    chunks: DEFAULT_CHUNKS,
    paceMs: DEFAULT_PACE_MS,
    tools: [],
    mode: 'normal',
    errorMessage: 'model overloaded',
    echoKeys: true,
    storeWhileStreaming: false,
  };
}

function textMessage(role, text, timestamp = Date.now()) {
  return { role, content: [{ type: 'text', text }], timestamp };
}

// Cuts `text` into `count` growing prefixes, the last one the whole text.
function prefixes(text, count) {
  const n = Math.max(1, Math.min(count, text.length));
  return Array.from({ length: n }, (_, i) => text.slice(0, Math.ceil((text.length * (i + 1)) / n)));
}

function validateFixture(body) {
  const fixture = requireFixture(body);
  const state = defaults();
  if (fixture.histories !== undefined) {
    if (!isPlainObject(fixture.histories)) throw new Error('"histories" must map session keys to message lists');
    for (const [key, messages] of Object.entries(fixture.histories)) {
      if (!Array.isArray(messages)) throw new Error(`"histories.${key}" must be a list`);
      state.histories.set(key, [...messages]);
    }
  }
  for (const row of fixture.sessions ?? []) {
    if (!isPlainObject(row) || typeof row.key !== 'string') throw new Error('"sessions" must be a list of { key }');
    state.sessions.set(row.key, { ...row });
  }
  if (fixture.models !== undefined && !Array.isArray(fixture.models)) throw new Error('"models" must be a list');
  if (fixture.tools !== undefined && !Array.isArray(fixture.tools)) throw new Error('"tools" must be a list');
  for (const key of ['echoKeys', 'storeWhileStreaming']) {
    if (fixture[key] !== undefined && typeof fixture[key] !== 'boolean') throw new Error(`"${key}" must be true or false`);
  }
  if (fixture.mode !== undefined && !MODES.includes(fixture.mode)) throw new Error(`"mode" must be one of ${MODES.join(', ')}`);
  for (const key of ['paceMs', 'chunks']) {
    if (fixture[key] !== undefined && !(Number.isInteger(fixture[key]) && fixture[key] >= (key === 'chunks' ? 1 : 0))) {
      throw new Error(`"${key}" must be a whole number`);
    }
  }
  return {
    ...state,
    models: fixture.models ?? state.models,
    reply: typeof fixture.reply === 'string' ? fixture.reply : null,
    chunks: fixture.chunks ?? state.chunks,
    paceMs: fixture.paceMs ?? state.paceMs,
    tools: fixture.tools ?? state.tools,
    mode: fixture.mode ?? state.mode,
    errorMessage: typeof fixture.errorMessage === 'string' ? fixture.errorMessage : state.errorMessage,
    echoKeys: fixture.echoKeys ?? state.echoKeys,
    storeWhileStreaming: fixture.storeWhileStreaming ?? state.storeWhileStreaming,
  };
}

export function createChatMethods(gateway) {
  let state = defaults();
  // runId -> { sessionKey, timer, streamed }
  const runs = new Map();
  // The idempotency keys of every send taken since the fixture.
  const taken = new Set();

  const historyOf = (key) => {
    if (!state.histories.has(key)) state.histories.set(key, []);
    return state.histories.get(key);
  };
  const emit = (payload) => gateway.broadcast('chat', payload);

  // The run's answer in its session's history: the one stored so far is replaced, else it is added.
  function store(run, message) {
    const history = historyOf(run.sessionKey);
    const index = run.stored ? history.indexOf(run.stored) : -1;
    if (index >= 0) history[index] = message;
    else history.push(message);
    run.stored = message;
  }

  // One event every paceMs: tool calls, the deltas, then the final (or an error).
  function play(runId, sessionKey, message) {
    const answer = state.reply ?? `You said: **${message}**`;
    const steps = [];
    state.tools.forEach((tool, index) => {
      const toolCallId = `${runId}-tool-${index}`;
      const name = typeof tool?.name === 'string' ? tool.name : 'tool';
      steps.push(() => gateway.broadcast('agent', { runId, sessionKey, stream: 'tool', ts: Date.now(), data: { phase: 'start', name, toolCallId, args: tool?.args ?? {} } }));
      steps.push(() => gateway.broadcast('agent', { runId, sessionKey, stream: 'tool', ts: Date.now(), data: { phase: 'result', name, toolCallId, result: tool?.result ?? 'done' } }));
    });
    for (const text of prefixes(answer, state.chunks)) {
      steps.push(() => {
        const run = runs.get(runId);
        run.streamed = text;
        if (state.storeWhileStreaming) store(run, textMessage('assistant', text));
        emit({ runId, sessionKey, state: 'delta', message: textMessage('assistant', text) });
      });
    }
    if (state.mode === 'error') {
      steps.push(() => emit({ runId, sessionKey, state: 'error', errorMessage: state.errorMessage }));
      // What streamed stays stored as it was.
    } else {
      steps.push(() => {
        const final = textMessage('assistant', answer);
        store(runs.get(runId), final);
        emit({ runId, sessionKey, state: 'final', message: final });
      });
    }
    const run = { sessionKey, streamed: '', stored: null, timer: null };
    runs.set(runId, run);
    const next = () => {
      const step = steps.shift();
      if (!step || !runs.has(runId)) return;
      step();
      if (steps.length === 0) runs.delete(runId);
      else run.timer = setTimeout(next, state.paceMs);
    };
    run.timer = setTimeout(next, state.paceMs);
  }

  function abortRun(runId) {
    const run = runs.get(runId);
    if (!run) return false;
    clearTimeout(run.timer);
    runs.delete(runId);
    // The stored copy of a stopped answer names its run, as the page's own copy does.
    if (run.streamed) store(run, { ...textMessage('assistant', run.streamed), ...(state.echoKeys ? { runId } : {}) });
    emit({ runId, sessionKey: run.sessionKey, state: 'aborted' });
    return true;
  }

  return {
    handlers: {
      'chat.history': (params) => {
        const sessionKey = requireText(params, 'sessionKey');
        const limit = Number.isInteger(params.limit) && params.limit > 0 ? params.limit : 200;
        const row = state.sessions.get(sessionKey);
        return { sessionKey, messages: historyOf(sessionKey).slice(-limit), thinkingLevel: row?.thinkingLevel ?? null };
      },
      'chat.send': (params) => {
        const sessionKey = requireText(params, 'sessionKey');
        const runId = requireText(params, 'idempotencyKey');
        const message = typeof params.message === 'string' ? params.message : '';
        const attachments = Array.isArray(params.attachments) ? params.attachments : [];
        if (message.trim() === '' && attachments.length === 0) throw invalidRequest('invalid params: empty message');
        // As a gateway without a configured model: the send is never answered.
        if (state.mode === 'never-ack') return new Promise(() => {});
        if (state.mode === 'refuse') throw new MethodError('UNAVAILABLE', state.errorMessage);
        // A key it took already (a send made again): nothing new runs, nothing is stored twice.
        if (runs.has(runId)) return { runId, status: 'in_flight' };
        if (taken.has(runId)) return { runId, status: 'ok' };
        taken.add(runId);
        const content = [{ type: 'text', text: message }];
        for (const image of attachments) {
          if (isPlainObject(image) && typeof image.content === 'string') content.push({ type: 'image', mimeType: image.mimeType, data: image.content });
        }
        // The stored copy keeps the send's key, which the page's own copy carries too.
        historyOf(sessionKey).push({ role: 'user', content, timestamp: Date.now(), ...(state.echoKeys ? { idempotencyKey: runId } : {}) });
        play(runId, sessionKey, message);
        return { runId, status: 'started' };
      },
      'chat.abort': (params) => {
        const sessionKey = requireText(params, 'sessionKey');
        const runIds = typeof params.runId === 'string'
          ? [params.runId]
          : [...runs.entries()].filter(([, run]) => run.sessionKey === sessionKey).map(([runId]) => runId);
        const aborted = runIds.filter((runId) => abortRun(runId));
        return { ok: true, aborted: aborted.length > 0, runIds: aborted };
      },
      'sessions.reset': (params) => {
        const key = requireText(params, 'key');
        state.histories.set(key, []);
        return { ok: true, key };
      },
      'sessions.compact': (params) => ({ ok: true, key: requireText(params, 'key'), compacted: true }),
      'sessions.steer': (params) => {
        requireText(params, 'message');
        return { ok: true, key: requireText(params, 'key') };
      },
      'models.list': () => ({ models: state.models }),
    },
    seed(fixture) {
      for (const runId of [...runs.keys()]) clearTimeout(runs.get(runId).timer);
      runs.clear();
      taken.clear();
      state = validateFixture(fixture);
    },
  };
}
