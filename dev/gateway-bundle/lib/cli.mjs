// Command-line mode: every call the desktop client makes. Each command
// returns { stdout, stderr, exitCode }; the entry script applies the claimed
// scenario entry and prints the result.
//
// Stateful pieces live in the state directory: brimvale.json (shared with the
// client), and stand-in-data.json, the stand-in's own store of pairing
// requests, channel and probe overrides, approvals and sent messages.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {
  VERSION, STARTUP_STATE_FILE, DATA_FILE,
  stateDir, envPort, readJson, updateJson, isPlainObject,
  checkConfig, configInvalidBlock,
} from './common.mjs';

export class CliError extends Error {
  constructor(message, { exitCode = 1, stdout = '', raw = false } = {}) {
    super(message);
    this.exitCode = exitCode;
    this.stdout = stdout;
    this.raw = raw; // message is printed as is, without "Error: "
  }
}

const json = (value) => `${JSON.stringify(value, null, 2)}\n`;
const ok = (stdout) => ({ stdout, stderr: '', exitCode: 0 });
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// Splits options from positional words. `spec` maps each known option to
// "flag" or "value"; any other word that starts with "-" is refused.
function parseOptions(args, spec) {
  const opts = {};
  const positional = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i];
    if (!arg.startsWith('-') || arg === '-') {
      positional.push(arg);
      continue;
    }
    const eq = arg.indexOf('=');
    const name = eq > 0 ? arg.slice(0, eq) : arg;
    const kind = spec[name];
    if (!kind) throw new CliError(`unknown option '${name}'`);
    const key = name.replace(/^-+/, '');
    if (kind === 'flag') {
      if (eq > 0) throw new CliError(`option '${name}' takes no value`);
      opts[key] = true;
    } else if (eq > 0) {
      opts[key] = arg.slice(eq + 1);
    } else {
      if (i + 1 >= args.length) throw new CliError(`option '${name}' needs a value`);
      i += 1;
      opts[key] = args[i];
    }
  }
  return { opts, positional };
}

function expectPositional(positional, names) {
  if (positional.length !== names.length) {
    throw new CliError(`expected ${names.map((n) => `<${n}>`).join(' ') || 'no arguments'}, got ${positional.length} argument(s)`);
  }
}

// ---------------------------------------------------------------- configuration

function validConfig(dir) {
  const config = checkConfig(dir);
  if (config.problems.length > 0) {
    throw new CliError(configInvalidBlock(config.file, config.problems), { raw: true });
  }
  return { file: config.file, doc: config.exists ? config.doc : {} };
}

const FORBIDDEN_KEYS = new Set(['__proto__', 'prototype', 'constructor']);

function splitConfigPath(text) {
  const keys = text.split('.');
  if (keys.some((k) => k === '' || FORBIDDEN_KEYS.has(k))) throw new CliError(`invalid config path: ${text}`);
  return keys;
}

// Stores `value` at `keys`, creating missing (or null) objects on the way.
function setPath(doc, keys, value) {
  let node = doc;
  keys.slice(0, -1).forEach((key, i) => {
    if (node[key] === undefined || node[key] === null) node[key] = {};
    if (!isPlainObject(node[key])) {
      throw new CliError(`config path ${keys.slice(0, i + 1).join('.')} is not an object`);
    }
    node = node[key];
  });
  node[keys[keys.length - 1]] = value;
}

// Read-change-write of brimvale.json; an invalid file is never rewritten.
function changeConfig(dir, change) {
  const { file } = validConfig(dir);
  updateJson(file, {}, (doc) => {
    if (!isPlainObject(doc)) throw new CliError(configInvalidBlock(file, ['<root>: must be an object']), { raw: true });
    change(doc);
    return { value: null, write: true };
  });
}

function dig(value, ...keys) {
  return keys.reduce((node, key) => (isPlainObject(node) ? node[key] : undefined), value);
}

// ---------------------------------------------------------------- stand-in data

function dataFile(dir) {
  return path.join(dir, DATA_FILE);
}

function readData(dir) {
  const read = readJson(dataFile(dir));
  if (read.error) throw new CliError(`cannot read ${DATA_FILE}: ${read.error}`);
  if (read.exists && !isPlainObject(read.value)) throw new CliError(`${DATA_FILE} must hold a JSON object`);
  return read.exists ? read.value : {};
}

function changeData(dir, change) {
  return updateJson(dataFile(dir), {}, (data) => {
    if (!isPlainObject(data)) throw new CliError(`${DATA_FILE} must hold a JSON object`);
    return change(data);
  });
}

// ---------------------------------------------------------------- gateway probe

export function probeHealth(port, timeoutMs) {
  const started = Date.now();
  return new Promise((resolve) => {
    const req = http.get({
      host: '127.0.0.1', port, path: '/health', agent: false, signal: AbortSignal.timeout(timeoutMs),
    }, (res) => {
      res.resume();
      res.destroy();
      resolve({ ok: res.statusCode === 200, status: res.statusCode, ms: Date.now() - started });
    });
    req.on('error', (e) => {
      const reason = e.name === 'AbortError' ? `no answer within ${timeoutMs} ms` : (e.code ?? e.message);
      resolve({ ok: false, error: reason, ms: Date.now() - started });
    });
  });
}

function gatewayPort() {
  const port = envPort();
  if (port === null) throw new CliError(`BRIMVALE_GATEWAY_PORT is not a port: ${process.env.BRIMVALE_GATEWAY_PORT}`);
  return port;
}

// ---------------------------------------------------------------- commands

async function health(args) {
  const { opts, positional } = parseOptions(args, { '--timeout': 'value', '--json': 'flag' });
  expectPositional(positional, []);
  const timeout = opts.timeout === undefined ? 10000 : Number(opts.timeout);
  if (!Number.isInteger(timeout) || timeout <= 0) throw new CliError(`invalid --timeout: ${opts.timeout}`);
  const port = gatewayPort();
  const r = await probeHealth(port, timeout);
  const reason = r.ok ? null : (r.error ?? `HTTP ${r.status}`);
  if (opts.json) {
    const out = json({ ok: r.ok, port, durationMs: r.ms, ...(reason ? { error: reason } : {}) });
    return r.ok ? ok(out) : { stdout: out, stderr: '', exitCode: 1 };
  }
  if (!r.ok) throw new CliError(`Gateway not reachable at 127.0.0.1:${port}: ${reason}`);
  return ok(`Gateway healthy (http://127.0.0.1:${port}, ${r.ms} ms)\n`);
}

async function doctor(args) {
  const { positional } = parseOptions(args, {});
  expectPositional(positional, []);
  const dir = stateDir();
  const config = checkConfig(dir);
  const lines = [`Brimvale doctor (${VERSION})`];
  lines.push(`State directory: ${dir} (${fs.existsSync(dir) ? 'exists' : 'missing'})`);
  lines.push(`Config file: ${config.file}`);
  if (!config.exists) {
    lines.push('Config: missing (run: brimvale config set gateway.mode local)');
  } else if (config.problems.length > 0) {
    lines.push('Config: invalid', ...config.problems.map((p) => `  - ${p}`));
  } else {
    lines.push('Config: ok');
  }
  const doc = config.problems.length === 0 && config.exists ? config.doc : {};
  lines.push(`Gateway mode: ${dig(doc, 'gateway', 'mode') ?? 'unset'}`);
  const configToken = dig(doc, 'gateway', 'auth', 'token');
  let token = 'missing';
  if (process.env.BRIMVALE_GATEWAY_TOKEN) token = 'set (environment)';
  else if (typeof configToken === 'string' && configToken) token = 'set (config)';
  lines.push(`Gateway token: ${token}`);
  const port = envPort();
  if (port === null) {
    lines.push('Gateway: BRIMVALE_GATEWAY_PORT is not a port');
  } else {
    const r = await probeHealth(port, 1000);
    lines.push(r.ok ? `Gateway: healthy on port ${port}` : `Gateway: not reachable on port ${port} (${r.error ?? `HTTP ${r.status}`})`);
  }
  return { stdout: `${lines.join('\n')}\n`, stderr: '', exitCode: config.problems.length > 0 ? 1 : 0 };
}

function modelsSet(args) {
  const { positional } = parseOptions(args, {});
  expectPositional(positional, ['model']);
  const [model] = positional;
  changeConfig(stateDir(), (doc) => setPath(doc, ['agents', 'defaults', 'model', 'primary'], model));
  return ok(`Default model set to ${model}\n`);
}

// The probe of one model: "ok" when its provider is configured with a key,
// "auth" without a key, "unknown" for an unknown provider; an entry of
// stand-in-data.json "probes" (keyed by provider/model) overrides members.
function probeModel(full, fallbackProvider, providers, overrides) {
  const slash = full.indexOf('/');
  const provider = slash > 0 ? full.slice(0, slash) : fallbackProvider;
  let entry;
  if (!provider || !isPlainObject(providers[provider])) {
    entry = { provider: provider ?? null, model: full, status: 'unknown', error: `unknown provider: ${provider ?? '(none)'}` };
  } else {
    const key = providers[provider].apiKey;
    const hasKey = (typeof key === 'string' && key.trim() !== '') || isPlainObject(key);
    entry = hasKey
      ? { provider, model: full, status: 'ok', latencyMs: 120 }
      : { provider, model: full, status: 'auth', error: `No API key found for provider "${provider}"` };
  }
  return { ...entry, ...(isPlainObject(overrides[full]) ? overrides[full] : {}) };
}

function modelsStatus(args) {
  const { opts, positional } = parseOptions(args, {
    '--json': 'flag', '--probe': 'flag', '--probe-timeout': 'value', '--probe-concurrency': 'value',
    '--probe-max-tokens': 'value', '--probe-provider': 'value', '--probe-model': 'value',
  });
  expectPositional(positional, []);
  const dir = stateDir();
  const { file, doc } = validConfig(dir);
  const providers = isPlainObject(dig(doc, 'models', 'providers')) ? doc.models.providers : {};
  const primary = dig(doc, 'agents', 'defaults', 'model', 'primary');
  const allowed = dig(doc, 'agents', 'defaults', 'models');
  const report = {
    configPath: file,
    defaultModel: typeof primary === 'string' ? primary : null,
    allowed: isPlainObject(allowed) ? Object.keys(allowed) : [],
    providers: Object.keys(providers),
    auth: { probes: null },
  };
  if (opts.probe) {
    const wantProvider = opts['probe-provider'];
    let targets;
    if (opts['probe-model'] !== undefined) {
      const m = opts['probe-model'];
      targets = [m.includes('/') || !wantProvider ? m : `${wantProvider}/${m}`];
    } else {
      targets = Object.entries(providers)
        .filter(([name]) => wantProvider === undefined || name === wantProvider)
        .flatMap(([name, p]) => (Array.isArray(p.models) ? p.models : [])
          .filter((m) => isPlainObject(m) && typeof m.id === 'string')
          .map((m) => `${name}/${m.id}`));
      if (targets.length === 0 && wantProvider === undefined && report.defaultModel) targets = [report.defaultModel];
    }
    const { probes } = readData(dir);
    const overrides = isPlainObject(probes) ? probes : {};
    const results = targets.map((t) => probeModel(t, wantProvider, providers, overrides));
    if (results.length === 0) {
      results.push({ provider: wantProvider ?? null, model: null, status: 'no_model', error: 'no model to probe' });
    }
    report.auth.probes = {
      timeoutMs: Number(opts['probe-timeout'] ?? 8000),
      concurrency: Number(opts['probe-concurrency'] ?? 2),
      maxTokens: Number(opts['probe-max-tokens'] ?? 8),
      results,
    };
  }
  if (opts.json) return ok(json(report));
  const lines = [`Config: ${file}`, `Default model: ${report.defaultModel ?? '(none)'}`,
    `Providers: ${report.providers.join(', ') || '(none)'}`];
  for (const r of report.auth.probes?.results ?? []) {
    lines.push(`Probe ${r.model ?? '(none)'}: ${r.status}${r.error ? ` (${r.error})` : ''}`);
  }
  return ok(`${lines.join('\n')}\n`);
}

function pairingRequest(r) {
  return {
    code: r.code, id: r.id ?? null, createdAt: r.createdAt ?? null, meta: r.meta ?? null,
  };
}

function pairingList(args) {
  const { opts, positional } = parseOptions(args, { '--channel': 'value', '--json': 'flag' });
  if (positional.length > 1) throw new CliError('expected at most one channel');
  const channel = opts.channel ?? positional[0];
  if (!channel) throw new CliError('missing channel: pass --channel <channel>');
  const pending = readData(stateDir()).pairing?.[channel];
  const requests = (Array.isArray(pending) ? pending : []).filter(isPlainObject).map(pairingRequest);
  if (opts.json) return ok(json({ channel, requests }));
  if (requests.length === 0) return ok(`No pending ${channel} pairing requests.\n`);
  return ok(`${requests.map((r) => `${r.code}  ${r.id ?? '-'}  ${r.createdAt ?? '-'}`).join('\n')}\n`);
}

function pairingApprove(args) {
  const { opts, positional } = parseOptions(args, { '--notify': 'flag', '--channel': 'value' });
  if (opts.channel) positional.unshift(opts.channel);
  expectPositional(positional, ['channel', 'code']);
  const [channel, code] = positional;
  const approved = changeData(stateDir(), (data) => {
    const list = isPlainObject(data.pairing) && Array.isArray(data.pairing[channel]) ? data.pairing[channel] : [];
    const i = list.findIndex((r) => isPlainObject(r) && String(r.code).toUpperCase() === code.toUpperCase());
    if (i < 0) return { value: null, write: false };
    const [request] = list.splice(i, 1);
    if (!Array.isArray(data.approved)) data.approved = [];
    data.approved.push({
      channel, code: request.code, id: request.id ?? null, notify: Boolean(opts.notify), at: new Date().toISOString(),
    });
    return { value: request, write: true };
  });
  if (!approved) throw new CliError(`No pending pairing request found for code: ${code}`);
  const who = approved.id ?? approved.code;
  return ok(`Approved ${channel} sender ${who}.${opts.notify ? ' Notified the sender.' : ''}\n`);
}

// Members that carry no setting of a channel.
const UNSETTING_KEYS = new Set(['enabled', 'userId', 'testChatId', 'testChannelId']);
const NO_CREDENTIALS = new Set(['whatsapp', 'imessage']);

function meaningful(v) {
  if (v === null || v === undefined) return false;
  if (typeof v === 'boolean') return v;
  if (typeof v === 'number') return true;
  if (typeof v === 'string') return v.trim() !== '';
  if (Array.isArray(v)) return v.some(meaningful);
  return Object.entries(v).some(([k, x]) => !UNSETTING_KEYS.has(k) && meaningful(x));
}

// The status of every channel found in the configuration or in the
// "channels" overrides of stand-in-data.json. A channel is configured when it
// carries a setting (whatsapp and imessage need none); a configured, enabled
// channel runs. whatsapp stays unlinked until an override links it.
function channelReport(doc, data, probe) {
  const configured = isPlainObject(doc.channels) ? doc.channels : {};
  const overrides = isPlainObject(data.channels) ? data.channels : {};
  const ids = [...new Set([...Object.keys(configured), ...Object.keys(overrides)])];
  const report = { ts: Date.now(), channelOrder: ids, channels: {}, channelDefaultAccountId: {}, channelAccounts: {} };
  for (const id of ids) {
    const cfg = configured[id];
    const isConfigured = isPlainObject(cfg) && (NO_CREDENTIALS.has(id) || meaningful(cfg));
    const enabled = !isPlainObject(cfg) || cfg.enabled !== false;
    const running = isConfigured && enabled;
    const status = {
      configured: isConfigured, enabled, running, connected: running && id !== 'whatsapp', lastError: null,
    };
    if (id === 'whatsapp') status.linked = false;
    if (probe) status.probe = running ? { ok: true } : { ok: false, error: 'channel is not running' };
    const { accounts, defaultAccountId, ...rest } = isPlainObject(overrides[id]) ? overrides[id] : {};
    Object.assign(status, rest);
    report.channels[id] = status;
    report.channelDefaultAccountId[id] = typeof defaultAccountId === 'string' ? defaultAccountId : 'default';
    report.channelAccounts[id] = Array.isArray(accounts) ? accounts : [{ accountId: 'default', ...status }];
  }
  return report;
}

function channelsStatus(args) {
  const { opts, positional } = parseOptions(args, { '--json': 'flag', '--probe': 'flag' });
  expectPositional(positional, []);
  const dir = stateDir();
  const report = channelReport(validConfig(dir).doc, readData(dir), Boolean(opts.probe));
  if (opts.json) return ok(json(report));
  if (report.channelOrder.length === 0) return ok('No channels configured.\n');
  return ok(`${report.channelOrder.map((id) => {
    const s = report.channels[id];
    const words = ['configured', 'running', 'connected', 'linked'].filter((k) => s[k] === true);
    return `${id}: ${words.join(', ') || 'not configured'}`;
  }).join('\n')}\n`);
}

function messageSend(args) {
  const { opts, positional } = parseOptions(args, {
    '--channel': 'value', '--target': 'value', '--message': 'value', '--json': 'flag',
  });
  expectPositional(positional, []);
  const { channel, target, message } = opts;
  const fail = (error) => {
    if (opts.json) throw new CliError('', { stdout: json({ ok: false, channel, error }), raw: true });
    throw new CliError(error);
  };
  if (!channel) fail('missing --channel');
  if (message === undefined) fail('missing --message');
  if (!target) fail('missing --target');
  const dir = stateDir();
  const status = channelReport(validConfig(dir).doc, readData(dir), false).channels[channel];
  if (!status?.configured) fail(`Channel ${channel} is not configured`);
  const messageId = changeData(dir, (data) => {
    if (!Array.isArray(data.sent)) data.sent = [];
    const id = `sim-${Date.now().toString(36)}-${data.sent.length + 1}`;
    data.sent.push({ channel, target, message, messageId: id, at: new Date().toISOString() });
    return { value: id, write: true };
  });
  if (opts.json) return ok(json({ ok: true, channel, to: target, messageId }));
  return ok(`Sent via ${channel} to ${target} (message id ${messageId})\n`);
}

function configSet(args) {
  const { opts, positional } = parseOptions(args, { '--strict-json': 'flag', '--json': 'flag' });
  expectPositional(positional, ['path', 'value']);
  const [where, text] = positional;
  const keys = splitConfigPath(where);
  let value;
  try {
    value = JSON.parse(text);
  } catch (e) {
    if (opts['strict-json'] || opts.json) throw new CliError(`value is not valid JSON: ${e.message}`);
    value = text;
  }
  changeConfig(stateDir(), (doc) => setPath(doc, keys, value));
  return ok(`Updated ${where}. Restart the gateway to apply.\n`);
}

function pluginsEnable(args) {
  const { positional } = parseOptions(args, {});
  expectPositional(positional, ['plugin']);
  const [id] = positional;
  if (!/^[a-z0-9][a-z0-9._-]*$/i.test(id) || FORBIDDEN_KEYS.has(id)) throw new CliError(`invalid plugin id: ${id}`);
  changeConfig(stateDir(), (doc) => {
    const current = dig(doc, 'plugins', 'entries', id);
    setPath(doc, ['plugins', 'entries', id], { ...(isPlainObject(current) ? current : {}), enabled: true });
  });
  return ok(`Enabled plugin "${id}". Restart the gateway to apply.\n`);
}

// A process counts as a live gateway of this bundle only when its command
// line runs brimvale.mjs in gateway mode; a stale state file can name any
// process, which must never be signalled.
function gatewayProcess(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    if (stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'Z') return false;
    const argv = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    const entry = argv.findIndex((a) => path.basename(a) === 'brimvale.mjs');
    return entry >= 0 && argv[entry + 1] === 'gateway' && argv[entry + 2] !== 'stop';
  } catch {
    return false;
  }
}

async function gatewayStop(args) {
  const { positional } = parseOptions(args, {});
  expectPositional(positional, []);
  const state = readJson(path.join(stateDir(), STARTUP_STATE_FILE));
  const pid = isPlainObject(state.value) ? state.value.pid : undefined;
  if (!Number.isInteger(pid) || pid <= 1 || !gatewayProcess(pid)) return ok('Gateway is not running.\n');
  try {
    process.kill(pid, 'SIGTERM');
  } catch (e) {
    throw new CliError(`cannot stop gateway (pid ${pid}): ${e.code ?? e.message}`);
  }
  const deadline = Date.now() + 5000;
  while (gatewayProcess(pid)) {
    if (Date.now() > deadline) throw new CliError(`gateway (pid ${pid}) did not stop within 5 s`);
    // eslint-disable-next-line no-await-in-loop
    await sleep(25);
  }
  return ok(`Stopped gateway (pid ${pid}).\n`);
}

// The gateway runs under the desktop client here; a start request is
// acknowledged and changes nothing.
function gatewayStart(args) {
  const { positional } = parseOptions(args, {});
  expectPositional(positional, []);
  return ok('Gateway start requested.\n');
}

// The interactive log-in of a channel: only whatsapp has one. It prints a
// stand-in QR block and marks the channel linked in stand-in-data.json, so
// a later "channels status" reports it linked.
function channelsLogin(args) {
  const { opts, positional } = parseOptions(args, { '--channel': 'value', '--verbose': 'flag' });
  expectPositional(positional, []);
  const channel = opts.channel ?? 'whatsapp';
  if (channel !== 'whatsapp') throw new CliError(`channel ${channel} does not support login`);
  changeData(stateDir(), (data) => {
    if (!isPlainObject(data.channels)) data.channels = {};
    const current = isPlainObject(data.channels.whatsapp) ? data.channels.whatsapp : {};
    data.channels.whatsapp = { ...current, linked: true };
    return { value: null, write: true };
  });
  const qr = ['█▀▀▀▀▀█ ▄ █▀▀▀▀▀█', '█ ███ █ ▀ █ ███ █', '█▄▄▄▄▄█ █ █▄▄▄▄▄█'].join('\n');
  return ok(`${qr}\nScan the QR code above with WhatsApp.\nLinked WhatsApp account.\n`);
}

function version(args) {
  if (args.length > 0) throw new CliError(`unexpected argument '${args[0]}'`);
  return ok(`${VERSION}\n`);
}

const COMMANDS = [
  [['--version'], version],
  [['-V'], version],
  [['health'], health],
  [['doctor'], doctor],
  [['models', 'set'], modelsSet],
  [['models', 'status'], modelsStatus],
  [['pairing', 'list'], pairingList],
  [['pairing', 'approve'], pairingApprove],
  [['channels', 'status'], channelsStatus],
  [['message', 'send'], messageSend],
  [['config', 'set'], configSet],
  [['gateway', 'stop'], gatewayStop],
  [['gateway', 'start'], gatewayStart],
  [['channels', 'login'], channelsLogin],
  [['plugins', 'enable'], pluginsEnable],
];

export async function runCommand(args) {
  const found = COMMANDS.find(([words]) => words.every((w, i) => args[i] === w));
  try {
    if (!found) throw new CliError(`unknown command '${args.join(' ')}'`);
    return await found[1](args.slice(found[0].length));
  } catch (e) {
    if (!(e instanceof CliError)) throw e;
    const stderr = e.message === '' ? '' : (e.raw ? e.message : `Error: ${e.message}\n`);
    return { stdout: e.stdout, stderr, exitCode: e.exitCode };
  }
}
