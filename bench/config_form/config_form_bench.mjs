// The configuration form for the stand-in gateway's full schema, in
// Chromium: how long one render of the whole form takes (layout included)
// against its 100 ms budget, and how many sections one keystroke renders
// again (the goal: only the field's own). A figure, never a pass/fail test.
//   node bench/config_form/config_form_bench.mjs
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { launchBrowser } from '../../tests/pages/browser/harness.mjs';

const BUDGET_MS = 100;
const RUNS = 30;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const cpuCount = () => cpus().length;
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
    await page.evaluate(() => window.bench.ready);
    // The main thread's CPU time (CDP's ThreadTime) besides the wall time:
    // on a shared, loaded machine the wall time mostly measures the waiting.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const threadTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value * 1000;
    const measure = async (step) => {
      const cpuBefore = await threadTime();
      const result = await page.evaluate(step);
      return { result, cpuMs: (await threadTime()) - cpuBefore };
    };
    const walls = [];
    const cpus = [];
    for (let i = 0; i < RUNS; i += 1) {
      const { result, cpuMs } = await measure(() => window.bench.renderOnce());
      walls.push(result);
      cpus.push(cpuMs);
    }
    const shape = await page.evaluate(() => window.bench.shape());
    const typed = await measure(() => window.bench.keystroke());
    const wall = median(walls);
    const cpu = median(cpus);
    console.log(`config form, full schema: ${shape.sections} sections, ${shape.fields} fields, ${RUNS} renders`);
    console.log(`  render, main-thread CPU: median ${cpu.toFixed(1)} ms (budget ${BUDGET_MS} ms, ratio ${(cpu / BUDGET_MS).toFixed(2)})`);
    console.log(`  render, wall time:       median ${wall.toFixed(1)} ms (ratio ${(wall / BUDGET_MS).toFixed(2)}; load average ${loadavg()[0].toFixed(1)} on ${cpuCount()} CPUs)`);
    console.log(`  one keystroke: ${typed.result.ms.toFixed(1)} ms wall, ${typed.cpuMs.toFixed(1)} ms CPU, sections rendered again: ${typed.result.sections} (goal 1)`);
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
