// The logs view against its budget: with 2,000 entries held, appending a
// 500-line batch renders within 16 ms (one frame). Bundles the real view
// and controller with Vite, runs them in Debian's Chromium (playwright-core)
// and prints the median and 95th percentile of many appends, with and
// without parsing the lines, against the target. A figure, never a
// pass/fail test.
//   node bench/control_ui_logs/append_render.mjs [rounds]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { launchBrowser } from '../../tests/pages/browser/harness.mjs';

const TARGET_MS = 16;
const HELD = 2000;
const BATCH = 500;
const rounds = Number(process.argv[2] ?? 60);
const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'logs-bench-'));

try {
  await build({
    configFile: false,
    logLevel: 'error',
    root: resolve(here, '../..'),
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: true,
      target: 'es2022',
      lib: { entry: join(here, 'bench-entry.ts'), formats: ['iife'], name: 'logsBenchEntry', fileName: () => 'bench.js', cssFileName: 'bench' },
    },
  });
  const script = readFileSync(join(out, 'bench.js'), 'utf8');
  let css = '';
  try {
    css = readFileSync(join(out, 'bench.css'), 'utf8');
  } catch {
    // no stylesheet: the rows are measured unstyled
  }
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.setContent(`<!doctype html><html><head><style>${css}</style></head><body></body></html>`);
    await page.addScriptTag({ content: script });
    const held = await page.evaluate((n) => window.logsBench.fill(n), HELD);
    const measure = async (step) => {
      // A few warm-up rounds let the engine compile the render path first.
      for (let i = 0; i < 5; i += 1) await page.evaluate(([name, size]) => window.logsBench[name](size), [step, BATCH]);
      const times = [];
      for (let i = 0; i < rounds; i += 1) times.push(await page.evaluate(([name, size]) => window.logsBench[name](size), [step, BATCH]));
      times.sort((a, b) => a - b);
      return { min: times[0], median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
    };
    const render = await measure('appendAndRender');
    const withParse = await measure('appendWithParse');
    const rows = await page.evaluate(() => window.logsBench.rows());
    // A loaded machine stretches the slow rounds most: the load goes with the figures.
    console.log(`load average ${loadavg()[0].toFixed(1)}`);
    console.log(`held ${held} entries (${rows} rows on the page), appended ${BATCH} lines, ${rounds} rounds`);
    for (const [name, figures] of [['render', render], ['parse + render', withParse]]) {
      console.log(`${name.padEnd(16)} min ${figures.min.toFixed(2)} ms  median ${figures.median.toFixed(2)} ms  p95 ${figures.p95.toFixed(2)} ms  target ${TARGET_MS} ms  (median at ${(figures.median / TARGET_MS * 100).toFixed(0)}% of target)`);
    }
  } finally {
    await browser.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
