// A Vite plugin that makes a build with nothing changed leave its output
// untouched. Vite empties and rewrites its output folder on every build, which
// gives every file a new time stamp; the C++ build embeds these files, so it
// would embed, compile and link again each time. Vite writes into a staging
// folder instead, and only files whose bytes differ are copied over (each
// through a temporary name and a rename, so a reader never sees half a file);
// files the build no longer makes are removed.
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmdirSync, rmSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import type { Plugin } from 'vite';

/** Every file below `root`, as paths relative to it. */
function filesBelow(root: string): string[] {
  if (!existsSync(root)) return [];
  return readdirSync(root, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => relative(root, join(entry.parentPath, entry.name)));
}

function sameBytes(a: string, b: string): boolean {
  if (!existsSync(b) || statSync(a).size !== statSync(b).size) return false;
  return readFileSync(a).equals(readFileSync(b));
}

/** Removes the folders below `root` (not `root` itself) that hold nothing. */
function removeEmptyFolders(root: string): void {
  for (const entry of readdirSync(root, { withFileTypes: true })) {
    if (!entry.isDirectory()) continue;
    const folder = join(root, entry.name);
    removeEmptyFolders(folder);
    if (readdirSync(folder).length === 0) rmdirSync(folder);
  }
}

/** Makes `target` hold exactly the files of `staging`, writing only those whose content differs. */
function syncFolder(staging: string, target: string): void {
  const made = filesBelow(staging);
  for (const path of made) {
    const from = join(staging, path);
    const to = join(target, path);
    if (sameBytes(from, to)) continue;
    mkdirSync(dirname(to), { recursive: true });
    const temporary = `${to}.sync-${process.pid}`;
    copyFileSync(from, temporary);
    renameSync(temporary, to);
  }
  const kept = new Set(made);
  for (const path of filesBelow(target)) if (!kept.has(path)) rmSync(join(target, path));
  if (existsSync(target)) removeEmptyFolders(target);
}

/**
 * Copies the build from `staging` (Vite's own output folder) to `target`
 * once the bundle is written; a failed build leaves `target` as it was.
 */
export function syncBuildOutput(staging: string, target: string): Plugin {
  let bundleWritten = false;
  return {
    name: 'brimvale-sync-build-output',
    apply: 'build',
    buildStart() {
      bundleWritten = false;
    },
    writeBundle() {
      bundleWritten = true;
    },
    closeBundle() {
      if (bundleWritten) syncFolder(staging, target);
    },
  };
}
