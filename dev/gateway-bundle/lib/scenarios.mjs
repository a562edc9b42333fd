// Scenarios: stand-in-scenarios.json in the state directory tells the next
// gateway starts and command-line calls to misbehave in a given way. Each
// mode has a queue; every start or call claims the first entry that fits it
// and removes it (unless the entry says "keep"). Claims hold the file's lock,
// so a gateway and a command-line call that start together never take the
// same entry. README.md describes the format.

import path from 'node:path';
import { readJson, updateJson, isPlainObject } from './common.mjs';

export const SCENARIO_FILE = 'stand-in-scenarios.json';

const TOP_LEVEL = new Set(['record', 'gateway', 'cli']);

const ENTRY_KEYS = {
  gateway: {
    keep: 'boolean',
    quiet: 'boolean',
    stdout: 'string',
    stderr: 'string',
    configInvalid: 'array',
    exitCode: 'integer',
    exitAfterMs: 'integer',
    startupFailed: 'object',
    listenDelayMs: 'integer',
    healthDelayMs: 'integer',
    readyDelayMs: 'integer',
    health: 'mode',
    ready: 'mode',
    ignoreSigterm: 'boolean',
    grandchild: 'boolean|object',
    controlUiDir: 'string',
    httpLog: 'boolean',
    fixtures: 'object',
    approvals: 'array',
  },
  cli: {
    keep: 'boolean',
    match: 'array',
    delayMs: 'integer',
    stdout: 'string',
    stderr: 'string',
    exitCode: 'integer',
    before: 'string',
    after: 'string',
    ansi: 'boolean',
    crlf: 'boolean',
  },
};

export const ENDPOINT_MODES = ['ok', 'hang', '503', 'short', 'close'];

// Members of the two nested objects of a gateway entry.
const NESTED_KEYS = {
  startupFailed: { error: 'string|null', phase: 'string|null', afterMs: 'integer' },
  grandchild: { ignoreSigterm: 'boolean', lifetimeMs: 'integer' },
};

function fits(type, v) {
  switch (type) {
    case 'boolean': return typeof v === 'boolean';
    case 'string': return typeof v === 'string';
    case 'array': return Array.isArray(v);
    case 'object': return isPlainObject(v);
    case 'integer': return Number.isInteger(v) && v >= 0;
    case 'mode': return ENDPOINT_MODES.includes(v);
    case 'boolean|object': return typeof v === 'boolean' || isPlainObject(v);
    case 'string|null': return v === null || typeof v === 'string';
    default: return false;
  }
}

// Throws with a readable text when the document is not a scenario file; a
// typo in a test's scenario should fail loudly, not silently do nothing.
export function validateScenarios(doc) {
  if (!isPlainObject(doc)) throw new Error('the scenario file must hold a JSON object');
  for (const key of Object.keys(doc)) {
    if (!TOP_LEVEL.has(key)) throw new Error(`unknown member "${key}"`);
  }
  if (doc.record !== undefined && typeof doc.record !== 'boolean') {
    throw new Error('"record" must be true or false');
  }
  for (const mode of ['gateway', 'cli']) {
    if (doc[mode] === undefined) continue;
    if (!Array.isArray(doc[mode])) throw new Error(`"${mode}" must be an array`);
    doc[mode].forEach((entry, i) => {
      if (!isPlainObject(entry)) throw new Error(`${mode}[${i}] must be an object`);
      for (const [key, value] of Object.entries(entry)) {
        const type = ENTRY_KEYS[mode][key];
        if (!type) throw new Error(`${mode}[${i}]: unknown member "${key}"`);
        if (!fits(type, value)) throw new Error(`${mode}[${i}].${key}: expected ${type}`);
      }
      if (entry.match && !entry.match.every((a) => typeof a === 'string')) {
        throw new Error(`${mode}[${i}].match must list texts`);
      }
      if (entry.configInvalid && !entry.configInvalid.every((a) => typeof a === 'string')) {
        throw new Error(`${mode}[${i}].configInvalid must list texts`);
      }
      for (const [key, members] of Object.entries(NESTED_KEYS)) {
        if (!isPlainObject(entry[key])) continue;
        for (const [member, value] of Object.entries(entry[key])) {
          if (!members[member]) throw new Error(`${mode}[${i}].${key}: unknown member "${member}"`);
          if (!fits(members[member], value)) throw new Error(`${mode}[${i}].${key}.${member}: expected ${members[member]}`);
        }
      }
    });
  }
}

export function scenarioFile(dir) {
  return path.join(dir, SCENARIO_FILE);
}

// The top-level settings of the scenario file (read without claiming).
export function scenarioSettings(dir) {
  const read = readJson(scenarioFile(dir));
  if (!read.exists) return {};
  if (read.error) throw new Error(read.error);
  validateScenarios(read.value);
  return read.value;
}

function matches(entry, args) {
  const prefix = entry.match ?? [];
  return prefix.every((a, i) => args[i] === a);
}

// Claims the first entry of `mode` ("gateway" or "cli") that fits `args`
// and returns it, or null when there is none.
export function claimScenario(dir, mode, args = []) {
  const file = scenarioFile(dir);
  if (!readJson(file).exists) return null;
  return updateJson(file, {}, (doc) => {
    validateScenarios(doc);
    const queue = doc[mode] ?? [];
    const i = queue.findIndex((entry) => matches(entry, args));
    if (i < 0) return { value: null, write: false };
    const entry = queue[i];
    if (entry.keep) return { value: entry, write: false };
    queue.splice(i, 1);
    return { value: entry, write: true };
  });
}
