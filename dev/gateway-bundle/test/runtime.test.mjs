// make-node-runtime.sh: the private runtime is a symlink to the machine's
// node by absolute path, made again safely, replacing a wrapper script.

import { it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { BUNDLE_DIR } from './helpers.mjs';

const SCRIPT = path.join(BUNDLE_DIR, '..', 'make-node-runtime.sh');

it('make-node-runtime.sh links node-runtime/linux-x64/bin/node to the real node', (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'brimvale-runtime-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const link = path.join(root, 'node-runtime', 'linux-x64', 'bin', 'node');
  const realNode = fs.realpathSync(process.execPath);
  // The runtime's folder first on PATH, as the client sets it.
  const env = { ...process.env, PATH: `${path.dirname(link)}:${path.dirname(process.execPath)}:${process.env.PATH}` };
  const run = () => execFileSync('sh', [SCRIPT, root], { env, encoding: 'utf8' });

  const check = () => {
    assert.equal(fs.lstatSync(link).isSymbolicLink(), true);
    const target = fs.readlinkSync(link);
    assert.equal(path.isAbsolute(target), true);
    assert.equal(target, realNode);
    assert.equal(execFileSync(link, ['--version'], { encoding: 'utf8' }).trim(), process.version);
  };

  run();
  check();
  assert.match(run(), /unchanged/);
  check();

  // A wrapper that looks node up on PATH would find itself; it is replaced.
  fs.rmSync(link);
  fs.writeFileSync(link, '#!/bin/sh\nexec node "$@"\n', { mode: 0o755 });
  run();
  check();
});
