// The control UI's main chunk against its budget: at most 150 kB gzipped.
// Reads the build in dev/gateway-bundle/dist/control-ui (run
// `npm run build:ui` first), finds the module entry and the chunks index.html
// preloads, and prints their plain and gzipped sizes and the main chunk's
// share of the budget. A figure, never a pass/fail test.
//   node bench/control_ui_size/main_chunk_size.mjs [build directory]
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const BUDGET_BYTES = 150 * 1000;
const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = resolve(process.argv[2] ?? join(repo, 'dev/gateway-bundle/dist/control-ui'));

let indexHtml;
try {
  indexHtml = readFileSync(join(buildDir, 'index.html'), 'utf8');
} catch (error) {
  console.error(`main_chunk_size: no build in ${buildDir} (${error.code ?? error.message}); run npm run build:ui`);
  process.exit(1);
}

const entry = /<script type="module"[^>]*\bsrc="\.\/([^"]+)"/.exec(indexHtml)?.[1];
const preloads = [...indexHtml.matchAll(/<link rel="modulepreload"[^>]*\bhref="\.\/([^"]+)"/g)].map((match) => match[1]);
if (!entry) {
  console.error('main_chunk_size: index.html names no module entry');
  process.exit(1);
}

const sizes = (file) => {
  const bytes = readFileSync(join(buildDir, file));
  return { file, plain: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
};
const kB = (bytes) => `${(bytes / 1000).toFixed(1)} kB`;
const rows = [{ role: 'main', ...sizes(entry) }, ...preloads.map((file) => ({ role: 'preloaded', ...sizes(file) }))];

for (const row of rows) console.log(`${row.role.padEnd(10)} ${row.file.padEnd(40)} ${kB(row.plain).padStart(10)} ${kB(row.gzip).padStart(10)} gzip`);
const main = rows[0];
const withPreloads = rows.reduce((sum, row) => sum + row.gzip, 0);
console.log(`main chunk gzipped: ${kB(main.gzip)} of ${kB(BUDGET_BYTES)} budget (ratio ${(main.gzip / BUDGET_BYTES).toFixed(3)})`);
console.log(`main chunk with its preloads gzipped: ${kB(withPreloads)} (ratio ${(withPreloads / BUDGET_BYTES).toFixed(3)})`);
