// The daily log under TMPDIR, which may be a folder every user can write to:
// the writer appends only to a regular file of its own in a private folder
// of its own, and never follows a link or waits on a FIFO planted there.

import { it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { dailyLog, dailyLogPath } from '../lib/common.mjs';

const OTHER_UID = 65534;

function withTmpdir(t) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'brimvale-daily-log-'));
  const saved = process.env.TMPDIR;
  process.env.TMPDIR = root;
  t.after(() => {
    if (saved === undefined) delete process.env.TMPDIR;
    else process.env.TMPDIR = saved;
    fs.rmSync(root, { recursive: true, force: true });
  });
  return root;
}

it('writes a private folder and file of its own under TMPDIR', (t) => {
  const root = withTmpdir(t);
  dailyLog('INFO', 'gateway', 'first');
  dailyLog('INFO', 'gateway', 'second');
  const file = dailyLogPath();
  assert.equal(path.dirname(file), path.join(root, 'brimvale'));
  const lines = fs.readFileSync(file, 'utf8').trim().split('\n').map((l) => JSON.parse(l)['1']);
  assert.deepEqual(lines, ['first', 'second']);
  assert.equal(fs.statSync(path.dirname(file)).mode & 0o777, 0o700);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
});

it('writes nothing into what another user or a link could have planted', (t) => {
  const cases = [
    ['a link in place of the file', (dir, file, victim) => {
      fs.mkdirSync(dir, { mode: 0o700 });
      fs.symlinkSync(victim, file);
    }],
    ['a link in place of the folder', (dir, file, victim) => {
      const elsewhere = fs.mkdtempSync(path.join(path.dirname(victim), 'elsewhere-'));
      fs.symlinkSync(elsewhere, dir);
      fs.symlinkSync(victim, path.join(elsewhere, path.basename(file)));
    }],
    ['a folder open to everyone', (dir, file, victim) => {
      fs.mkdirSync(dir);
      fs.chmodSync(dir, 0o777);
      fs.symlinkSync(victim, file);
    }],
    ['a FIFO in place of the file', (dir, file) => {
      fs.mkdirSync(dir, { mode: 0o700 });
      execMkfifo(file);
    }],
  ];
  if (process.getuid() === 0) {
    // Root may write into any folder: only the owner check keeps it out.
    cases.push(['another user\'s private folder', (dir) => {
      fs.mkdirSync(dir, { mode: 0o700 });
      fs.chownSync(dir, OTHER_UID, OTHER_UID);
    }]);
  }
  for (const [name, plant] of cases) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'brimvale-daily-log-'));
    const saved = process.env.TMPDIR;
    const tmpdir = path.join(root, 'tmp');
    fs.mkdirSync(tmpdir);
    process.env.TMPDIR = tmpdir;
    try {
      const victim = path.join(root, 'bashrc');
      fs.writeFileSync(victim, 'untouched\n');
      const file = dailyLogPath();
      plant(path.dirname(file), file, victim);
      dailyLog('INFO', 'gateway/ws', 'client connected: $(id)');
      assert.equal(fs.readFileSync(victim, 'utf8'), 'untouched\n', name);
      const entry = fs.lstatSync(file, { throwIfNoEntry: false });
      assert.ok(!entry || !entry.isFile() || entry.size === 0, name);
    } finally {
      if (saved === undefined) delete process.env.TMPDIR;
      else process.env.TMPDIR = saved;
      fs.rmSync(root, { recursive: true, force: true });
    }
  }
});

function execMkfifo(file) {
  // Node has no mkfifo of its own.
  const result = spawnSync('mkfifo', ['-m', '600', file]);
  assert.equal(result.status, 0, String(result.stderr));
}
