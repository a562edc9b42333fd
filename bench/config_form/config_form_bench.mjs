// The configuration form for the stand-in gateway's full schema, in
// Chromium: how long one render of the whole form takes (layout included)
// against its 100 ms budget, and how many sections one keystroke renders
// again (the goal: only the field's own). A figure, never a pass/fail test.
//   node bench/config_form/config_form_bench.mjs
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { launchBrowser } from '../../tests/pages/browser/harness.mjs';

const BUDGET_MS = 100;
const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'brimvale-config-form-bench-'));
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

try {
  await build({ configFile: false, root: here, logLevel: 'warn', build: { outDir: out, emptyOutDir: true } });
  const server = createServer((request, response) => {
    const file = join(out, normalize(request.url === '/' ? '/index.html' : request.url.split('?')[0]));
    let body;
    try {
      body = readFileSync(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    const result = await page.evaluate(() => window.benchResult);
    const ratio = (result.medianMs / BUDGET_MS).toFixed(2);
    console.log(`config form, full schema: ${result.sections} sections, ${result.fields} fields`);
    console.log(`  render: median ${result.medianMs.toFixed(1)} ms, slowest ${result.firstMs.toFixed(1)} ms (budget ${BUDGET_MS} ms, median/budget ${ratio})`);
    console.log(`  of which layout: median ${result.layoutMs.toFixed(1)} ms`);
    console.log(`  one keystroke: ${result.keystrokeMs.toFixed(1)} ms, sections rendered again: ${result.sectionsOnKeystroke} (goal 1)`);
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
