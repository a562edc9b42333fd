// Shared helpers of the stand-in gateway: paths, atomic files, a cross-process
// lock, the configuration check, the daily JSON log and the opt-in recording.
// Node.js built-ins only.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { randomBytes } from 'node:crypto';

export const VERSION = '0.1.0-stand-in';
export const DEFAULT_PORT = 28789;

export const STARTUP_STATE_FILE = 'gateway-startup-state.json';
export const CONFIG_FILE = 'brimvale.json';
export const DATA_FILE = 'stand-in-data.json';
export const GRANDCHILD_PID_FILE = 'stand-in-grandchild.pid';
export const CALLS_FILE = 'stand-in-calls.jsonl';

// ---------------------------------------------------------------- paths

// The state directory shared with the desktop client. A leading "~" is the
// home folder (the client hands over "~/.brimvalecn" when it knows no home).
export function stateDir(env = process.env) {
  const given = env.BRIMVALE_STATE_DIR;
  if (!given) return path.join(os.homedir(), '.brimvalecn');
  if (given === '~' || given.startsWith('~/')) return path.join(os.homedir(), given.slice(1));
  return path.resolve(given);
}

export function ensureStateDir(dir) {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
}

// The port named by BRIMVALE_GATEWAY_PORT, or the default when it is unset.
// Returns null for a value that is not a port.
export function envPort(env = process.env) {
  const text = env.BRIMVALE_GATEWAY_PORT;
  if (text === undefined || text === '') return DEFAULT_PORT;
  return parsePort(text);
}

export function parsePort(text) {
  if (!/^[0-9]{1,5}$/.test(String(text))) return null;
  const n = Number(text);
  return n >= 1 && n <= 65535 ? n : null;
}

// ---------------------------------------------------------------- files

export function sleepSync(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

export function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Reads a JSON file. Result: { exists, value } or { exists, error } where a
// missing file is { exists: false }.
export function readJson(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    if (e.code === 'ENOENT') return { exists: false };
    return { exists: true, error: e.message };
  }
  try {
    return { exists: true, value: JSON.parse(text) };
  } catch (e) {
    return { exists: true, error: e.message };
  }
}

// Replaces a file atomically: temporary file in the same directory, fsync,
// rename. A symlink is followed, so its target is replaced. A new file gets
// `mode`; an existing one keeps its permission bits.
export function writeFileAtomic(file, text, mode = 0o600) {
  let target = file;
  try {
    target = fs.realpathSync(file);
  } catch {
    // missing file (or dangling link): write the path as given
  }
  let finalMode = mode;
  try {
    finalMode = fs.statSync(target).mode & 0o7777;
  } catch {
    // new file
  }
  const tmp = path.join(path.dirname(target),
    `.${path.basename(target)}.${process.pid}.${randomBytes(4).toString('hex')}.tmp`);
  const fd = fs.openSync(tmp, 'wx', finalMode);
  try {
    fs.writeSync(fd, text);
    fs.fchmodSync(fd, finalMode);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  try {
    fs.renameSync(tmp, target);
  } catch (e) {
    try { fs.unlinkSync(tmp); } catch { /* already gone */ }
    throw e;
  }
}

export function writeJsonAtomic(file, value, mode = 0o600) {
  writeFileAtomic(file, `${JSON.stringify(value, null, 2)}\n`, mode);
}

const LOCK_TIMEOUT_MS = 5000;
// Holders keep the lock for milliseconds; one this old whose owner is gone
// was left by a process that died while holding it.
const LOCK_STALE_MS = 2000;

function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

// Removes `lock` when it is stale. The lock is first renamed aside, so two
// processes never both remove it; should the renamed file turn out to be a
// fresh lock taken meanwhile, it is put back.
function breakStaleLock(lock) {
  let owner;
  let age;
  try {
    owner = Number.parseInt(fs.readFileSync(lock, 'utf8'), 10);
    age = Date.now() - fs.statSync(lock).mtimeMs;
  } catch {
    return; // released meanwhile
  }
  if (age < LOCK_STALE_MS || (Number.isInteger(owner) && owner > 0 && processAlive(owner))) return;
  const aside = `${lock}.${process.pid}.${randomBytes(4).toString('hex')}.stale`;
  try {
    fs.renameSync(lock, aside);
  } catch {
    return;
  }
  try {
    if (Date.now() - fs.statSync(aside).mtimeMs < LOCK_STALE_MS) fs.linkSync(aside, lock);
  } catch {
    // a new lock stands already
  }
  fs.rmSync(aside, { force: true });
}

// Runs fn while holding `<file>.lock`, an exclusively created lock file that
// holds the owner's pid. It guards read-change-write sequences of the files
// the stand-in changes (scenarios, its data, brimvale.json) across processes.
export function withFileLock(file, fn) {
  const lock = `${file}.lock`;
  ensureStateDir(path.dirname(file));
  const deadline = Date.now() + LOCK_TIMEOUT_MS;
  for (;;) {
    try {
      const fd = fs.openSync(lock, 'wx', 0o600);
      fs.writeSync(fd, String(process.pid));
      fs.closeSync(fd);
      break;
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
    }
    breakStaleLock(lock);
    if (Date.now() > deadline) throw new Error(`timed out waiting for lock ${lock}`);
    sleepSync(5);
  }
  try {
    return fn();
  } finally {
    try { fs.unlinkSync(lock); } catch { /* nothing to release */ }
  }
}

// Read-change-write of a JSON document under the lock. `change` gets the
// document (or `fallback` when the file is missing) and returns
// { value, write }: the result to hand back and whether to store the document.
// A file that exists but cannot be read or parsed is never overwritten.
export function updateJson(file, fallback, change) {
  return withFileLock(file, () => {
    const read = readJson(file);
    if (read.error) throw new Error(`cannot read ${file}: ${read.error}`);
    const doc = read.exists ? read.value : structuredClone(fallback);
    const { value, write } = change(doc);
    if (write) writeJsonAtomic(file, doc);
    return value;
  });
}

// ---------------------------------------------------------------- configuration

const SECTIONS = ['gateway', 'agents', 'models', 'channels', 'plugins', 'update', 'proxy'];

// Checks brimvale.json the way the gateway does before it starts.
// Result: { file, exists, doc, problems: [text] }.
export function checkConfig(dir) {
  const file = path.join(dir, CONFIG_FILE);
  const read = readJson(file);
  const result = { file, exists: read.exists, doc: read.value, problems: [] };
  if (!read.exists) return result;
  if (read.error) {
    result.problems.push(`<root>: ${read.error}`);
    return result;
  }
  const doc = read.value;
  if (!isPlainObject(doc)) {
    result.problems.push('<root>: must be an object');
    return result;
  }
  for (const key of SECTIONS) {
    if (doc[key] !== undefined && doc[key] !== null && !isPlainObject(doc[key])) {
      result.problems.push(`${key}: must be an object`);
    }
  }
  const gw = isPlainObject(doc.gateway) ? doc.gateway : {};
  if (gw.port !== undefined && !(Number.isInteger(gw.port) && gw.port >= 1 && gw.port <= 65535)) {
    result.problems.push('gateway.port: must be an integer from 1 to 65535');
  }
  if (gw.mode !== undefined && gw.mode !== 'local' && gw.mode !== 'remote') {
    result.problems.push('gateway.mode: must be "local" or "remote"');
  }
  const channels = isPlainObject(doc.channels) ? doc.channels : {};
  for (const [id, value] of Object.entries(channels)) {
    if (!isPlainObject(value)) result.problems.push(`channels.${id}: must be an object`);
  }
  const aesKey = isPlainObject(channels.wecom) ? channels.wecom.encodingAesKey : undefined;
  if (typeof aesKey === 'string' && Buffer.byteLength(aesKey) !== 43) {
    result.problems.push('channels.wecom.encodingAesKey: must be exactly 43 characters');
  }
  const plugins = isPlainObject(doc.plugins) ? doc.plugins : {};
  if (plugins.entries !== undefined && !isPlainObject(plugins.entries)) {
    result.problems.push('plugins.entries: must be an object');
  }
  const update = isPlainObject(doc.update) ? doc.update : {};
  if (update.checkOnStart !== undefined && typeof update.checkOnStart !== 'boolean') {
    result.problems.push('update.checkOnStart: must be a boolean');
  }
  return result;
}

// The block an invalid configuration prints on stderr: the line
// "Config invalid", detail lines, then the "Run: " hint.
export function configInvalidBlock(file, problems) {
  return [
    'Config invalid',
    `File: ${file}`,
    'Problem:',
    ...problems.map((p) => `  - ${p}`),
    'Run: brimvale doctor',
  ].join('\n') + '\n';
}

// ---------------------------------------------------------------- daily log

function pad(n, width = 2) {
  return String(n).padStart(width, '0');
}

// Local wall time as RFC 3339 with milliseconds and the UTC offset, so the
// time of day stands at bytes 11 to 18: 2026-01-02T03:04:05.678+08:00.
export function localTimestamp(d = new Date()) {
  const off = -d.getTimezoneOffset();
  const sign = off >= 0 ? '+' : '-';
  const abs = Math.abs(off);
  return `${localDate(d)}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}` +
    `.${pad(d.getMilliseconds(), 3)}${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
}

export function localDate(d = new Date()) {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function dailyLogPath(d = new Date()) {
  return path.join(os.tmpdir(), 'brimvale', `brimvale-${localDate(d)}.log`);
}

// Appends one JSON line to the daily log: "0" names the subsystem, "1" holds
// the message. Logging never fails the caller.
export function dailyLog(level, subsystem, message) {
  const now = new Date();
  const line = JSON.stringify({
    0: subsystem,
    1: message,
    _meta: { logLevelName: level, name: subsystem, date: now.toISOString() },
    time: localTimestamp(now),
  });
  let fd;
  try {
    const file = dailyLogPath(now);
    const dir = path.dirname(file);
    fs.mkdirSync(path.dirname(dir), { recursive: true, mode: 0o700 });
    try {
      fs.mkdirSync(dir, { mode: 0o700 });
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
    }
    // TMPDIR may be a folder every user can write to: a folder someone else
    // made (or opened to others) is not ours to write into, and a link or a
    // FIFO in the file's place is not followed or waited on.
    if (!isPrivateFolder(fs.lstatSync(dir))) return;
    const { O_WRONLY, O_APPEND, O_CREAT, O_NOFOLLOW, O_NONBLOCK } = fs.constants;
    fd = fs.openSync(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0o600);
    const st = fs.fstatSync(fd);
    if (!st.isFile() || st.uid !== process.getuid()) return;
    fs.writeSync(fd, `${line}\n`);
  } catch {
    // the log is a convenience only
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

function isPrivateFolder(st) {
  return st.isDirectory() && st.uid === process.getuid() && (st.mode & 0o077) === 0;
}

// ---------------------------------------------------------------- recording

function fdTargets() {
  const out = {};
  try {
    for (const name of fs.readdirSync('/proc/self/fd')) {
      try { out[name] = fs.readlinkSync(`/proc/self/fd/${name}`); } catch { /* closed meanwhile */ }
    }
  } catch {
    // no /proc
  }
  return out;
}

function stdinIsDevNull() {
  try {
    const a = fs.fstatSync(0);
    const b = fs.statSync('/dev/null');
    return a.dev === b.dev && a.ino === b.ino && a.rdev === b.rdev;
  } catch {
    return false;
  }
}

// Process group and session from /proc/self/stat (fields 5 and 6).
function groupAndSession() {
  try {
    const stat = fs.readFileSync('/proc/self/stat', 'utf8');
    const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(rest[1]), pgid: Number(rest[2]), sid: Number(rest[3]) };
  } catch {
    return { ppid: process.ppid, pgid: null, sid: null };
  }
}

function umask() {
  try {
    const m = /^Umask:\s*([0-7]+)$/m.exec(fs.readFileSync('/proc/self/status', 'utf8'));
    return m ? m[1] : null;
  } catch {
    return null;
  }
}

function rawCommandLine() {
  try {
    return fs.readFileSync('/proc/self/cmdline', 'utf8').split('\0').slice(0, -1);
  } catch {
    return null;
  }
}

// Writes stand-in-record-<mode>.json (mode 0600) describing how this process
// was started. It holds the whole environment, the gateway token included,
// which is why it is only written on request.
export function writeRecording(dir, mode) {
  const record = {
    mode,
    pid: process.pid,
    ...groupAndSession(),
    execPath: process.execPath,
    argv0: process.argv0,
    execArgv: process.execArgv,
    argv: process.argv,
    cmdline: rawCommandLine(),
    cwd: process.cwd(),
    stdinIsDevNull: stdinIsDevNull(),
    fds: fdTargets(),
    umask: umask(),
    env: { ...process.env },
  };
  ensureStateDir(dir);
  writeJsonAtomic(path.join(dir, `stand-in-record-${mode}.json`), record, 0o600);
}

// Appends the arguments of one command-line call to stand-in-calls.jsonl
// (one JSON array a line, mode 0600), so a test sees every call in order,
// not only the last recording. Only the arguments: no environment.
export function appendCall(dir, args) {
  ensureStateDir(dir);
  fs.appendFileSync(path.join(dir, CALLS_FILE), `${JSON.stringify(args)}\n`, { mode: 0o600 });
}
