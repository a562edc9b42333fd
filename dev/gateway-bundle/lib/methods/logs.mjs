// logs.tail over a log file the stand-in keeps in memory: it grows (by the
// control API, or on a timer), and a fixture without "append" starts it
// over, which the next tail of a connection that read the old file flags as
// a reset. Cursors are byte offsets into the file's text.

import { isPlainObject, localTimestamp } from '../common.mjs';
import { invalidRequest, requireFixture } from './method-error.mjs';

const DEFAULT_FILE = '/tmp/brimvale/brimvale-stand-in.log';
const LEVELS = ['trace', 'debug', 'info', 'warn', 'error', 'fatal'];

function logLine(level, subsystem, message, date = new Date()) {
  return JSON.stringify({ 0: subsystem, 1: message, _meta: { logLevelName: level.toUpperCase(), name: subsystem, date: date.toISOString() }, time: localTimestamp(date) });
}

function sampleLines() {
  const start = Date.now() - 60_000;
  return [
    ['info', 'gateway', 'gateway listening on 127.0.0.1'],
    ['debug', 'gateway/ws', 'client connected: brimvale-control-ui'],
    ['info', 'cron', 'scheduler started (2 jobs)'],
    ['warn', 'channels/telegram', 'polling slow: 1830 ms'],
    ['error', 'channels/whatsapp', 'not linked'],
    ['info', 'agent/main', 'run finished in 2.4 s'],
  ].map(([level, subsystem, message], i) => logLine(level, subsystem, message, new Date(start + i * 1000)));
}

const textOf = (lines) => lines.map((line) => `${line}\n`).join('');

export function createLogsMethods() {
  let file = DEFAULT_FILE;
  let text = textOf(sampleLines());
  // Each start-over of the file; a connection's cursor from an earlier one is stale.
  let epoch = 0;
  const epochByConnection = new Map();
  let growTimer = null;
  let grown = 0;

  const stopGrowing = () => {
    if (growTimer) clearInterval(growTimer);
    growTimer = null;
  };

  // The lines from byte `start` on; a first line cut by `start` is dropped.
  const linesFrom = (start) => {
    const buffer = Buffer.from(text, 'utf8');
    let chunk = buffer.subarray(start).toString('utf8');
    if (start > 0 && buffer[start - 1] !== 0x0a) chunk = chunk.slice(chunk.indexOf('\n') + 1);
    return chunk.split('\n').filter((line) => line !== '');
  };

  const tail = (params, connection) => {
    const p = isPlainObject(params) ? params : {};
    const limit = Number.isInteger(p.limit) && p.limit > 0 ? Math.min(p.limit, 5000) : 500;
    const maxBytes = Number.isInteger(p.maxBytes) && p.maxBytes > 0 ? p.maxBytes : 250_000;
    if (p.cursor !== undefined && !(Number.isInteger(p.cursor) && p.cursor >= 0)) throw invalidRequest('invalid params: "cursor" must be a byte offset');
    const size = Buffer.byteLength(text, 'utf8');
    const seenEpoch = epochByConnection.get(connection?.id);
    epochByConnection.set(connection?.id, epoch);
    const reset = p.cursor !== undefined && (p.cursor > size || seenEpoch !== epoch);
    const fromEnd = p.cursor === undefined || reset;
    const start = fromEnd ? Math.max(0, size - maxBytes) : Math.max(p.cursor, size - maxBytes);
    const all = linesFrom(start);
    const lines = all.slice(-limit);
    const truncated = lines.length < all.length || (!fromEnd && start > p.cursor) || (fromEnd && start > 0);
    return { file, cursor: size, size, lines, truncated, reset };
  };

  return {
    handlers: { 'logs.tail': tail },
    // POST /fixtures/logs: {append: [lines]} grows the file; {lines: [...], file?}
    // starts it over; {growEveryMs: N} (0 stops) appends a line every N ms.
    // A line is a text, or {level, subsystem, message} written as the gateway writes it.
    seed(fixture) {
      const body = requireFixture(fixture);
      const toLine = (entry) => {
        if (typeof entry === 'string') return entry;
        if (isPlainObject(entry) && LEVELS.includes(entry.level)) return logLine(entry.level, String(entry.subsystem ?? 'stand-in'), String(entry.message ?? ''));
        throw new Error('a log line is a text or {level, subsystem, message}');
      };
      if (Array.isArray(body.append)) text += textOf(body.append.map(toLine));
      if (Array.isArray(body.lines)) {
        text = textOf(body.lines.map(toLine));
        epoch += 1;
      }
      if (typeof body.file === 'string') file = body.file;
      if (body.growEveryMs !== undefined) {
        stopGrowing();
        if (Number.isInteger(body.growEveryMs) && body.growEveryMs > 0) {
          growTimer = setInterval(() => {
            grown += 1;
            text += textOf([logLine(LEVELS[grown % LEVELS.length], 'stand-in', `heartbeat ${grown}`)]);
          }, body.growEveryMs);
          growTimer.unref();
        }
      }
    },
  };
}
