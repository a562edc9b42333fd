// The configuration methods: the document is brimvale.json itself, so the
// command-line calls, the desktop client and every connection see one file.
// Its hash is the SHA-256 of the file's text; config.set and config.apply
// write only when the caller's base hash is the current one, which is how a
// change by another client meanwhile is refused instead of overwritten.

import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { CONFIG_FILE, checkConfig, isPlainObject, withFileLock, writeFileAtomic } from '../common.mjs';
import { CONFIG_SCHEMA, CONFIG_SCHEMA_VERSION, CONFIG_UI_HINTS } from './config-schema.mjs';
import { invalidRequest, requireFixture, requireText } from './method-error.mjs';

const STALE_HASH = 'config changed since last load; re-run config.get and retry';
const MISSING_HASH = 'config base hash required; re-run config.get and retry';

const hashOf = (raw) => createHash('sha256').update(raw).digest('hex');

export function createConfigMethods(gateway) {
  const file = path.join(gateway.dir, CONFIG_FILE);

  const readRaw = () => {
    try {
      return fs.readFileSync(file, 'utf8');
    } catch (e) {
      if (e.code === 'ENOENT') return null;
      throw e;
    }
  };

  const snapshot = () => {
    const raw = readRaw();
    const check = checkConfig(gateway.dir);
    return {
      path: file,
      exists: raw !== null,
      raw: raw ?? '{}\n',
      config: isPlainObject(check.doc) ? check.doc : raw === null ? {} : null,
      hash: hashOf(raw ?? ''),
      valid: check.problems.length === 0,
      issues: check.problems.map((problem) => {
        const colon = problem.indexOf(': ');
        return colon > 0 ? { path: problem.slice(0, colon), message: problem.slice(colon + 2) } : { path: '', message: problem };
      }),
    };
  };

  // Read, compare the base hash, write: one step under the file's lock.
  const write = (params) => {
    const raw = isPlainObject(params) && typeof params.raw === 'string' ? params.raw : null;
    if (raw === null) throw invalidRequest('invalid params: "raw" must be a text');
    const baseHash = isPlainObject(params) && typeof params.baseHash === 'string' ? params.baseHash : '';
    if (baseHash === '') throw invalidRequest(MISSING_HASH);
    let doc;
    try {
      doc = JSON.parse(raw);
    } catch (e) {
      throw invalidRequest(`invalid config: ${e.message}`);
    }
    if (!isPlainObject(doc)) throw invalidRequest('invalid config: must be an object');
    withFileLock(file, () => {
      if (hashOf(readRaw() ?? '') !== baseHash) throw invalidRequest(STALE_HASH);
      writeFileAtomic(file, raw.endsWith('\n') ? raw : `${raw}\n`);
    });
    const after = snapshot();
    return { ok: true, path: file, config: after.config, hash: after.hash };
  };

  return {
    handlers: {
      'config.schema': () => ({ schema: CONFIG_SCHEMA, uiHints: CONFIG_UI_HINTS, version: CONFIG_SCHEMA_VERSION }),
      'config.get': () => snapshot(),
      'config.set': (params) => write(params),
      'config.apply': (params) => {
        const sessionKey = requireText(params, 'sessionKey');
        const result = write(params);
        return { ...result, restart: { scheduled: true, delayMs: 2000 }, sessionKey };
      },
      // The stand-in opens nothing on its host; it answers where the file is.
      'config.openFile': () => ({ ok: true, path: file }),
    },
    // POST /fixtures/config: {document} or {raw} replaces brimvale.json.
    seed(fixture) {
      const { document, raw } = requireFixture(fixture);
      if (typeof raw === 'string') writeFileAtomic(file, raw);
      else if (isPlainObject(document)) writeFileAtomic(file, `${JSON.stringify(document, null, 2)}\n`);
      else throw new Error('the config fixture needs "document" (an object) or "raw" (a text)');
    },
  };
}
