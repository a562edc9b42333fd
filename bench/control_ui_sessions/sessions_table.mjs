// The sessions view's table against its budget: 5,000 sessions filtered
// (search), sorted and cut to one page within 50 ms. Loads the view's own
// code (src/views/sessions/session-rows.ts, on the shared table's sort and page) through Vite, builds a list the
// way a busy gateway answers it, and times reading the answer plus one
// table page for each sort and search the view offers. Prints the median and
// the 95th percentile of each against the budget. A figure, never a
// pass/fail test.
//   node bench/control_ui_sessions/sessions_table.mjs [sessions] [rounds]
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { createServer } from 'vite';

const BUDGET_MS = 50;
const count = Number(process.argv[2] ?? 5000);
const rounds = Number(process.argv[3] ?? 60);
const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

const server = await createServer({ configFile: false, root: resolve(repo, 'pages/control-ui'), logLevel: 'error', server: { middlewareMode: true, hmr: false } });
try {
  const rows = await server.ssrLoadModule('/src/views/sessions/session-rows.ts');
  const now = Date.now();
  const kinds = ['direct', 'group', 'global', 'unknown'];
  const answer = {
    count,
    sessions: Array.from({ length: count }, (_, i) => ({
      key: i % 20 === 0 ? `agent:main:cron:job-${i}` : `agent:main:telegram:${(i * 7919) % 100_000}`,
      kind: kinds[i % kinds.length],
      label: i % 3 === 0 ? null : `Contact ${(i * 31) % 997}`,
      updatedAt: now - ((i * 104_729) % 86_400_000),
      model: i % 5 === 0 ? 'provider/model-large' : null,
      totalTokens: i % 4 === 0 ? null : (i * 13) % 200_000,
      compactionCheckpointCount: i % 3,
    })),
  };
  const cases = [
    ['updated desc, page 1', {}],
    ['updated desc, last page', { page: 1e9 }],
    ['key asc', { sort: { key: 'key', direction: 'asc' } }],
    ['label asc', { sort: { key: 'label', direction: 'asc' } }],
    ['tokens desc', { sort: { key: 'tokens', direction: 'desc' } }],
    ['search "contact 9"', { search: 'contact 9' }],
    ['search with no match', { search: 'zzzz' }],
  ];
  const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  console.log(`${count} sessions, ${rounds} rounds each, budget ${BUDGET_MS} ms (parse the answer + filter, sort, page)`);
  // Every case a few times first, so the JIT has seen all sorts before timing.
  for (let round = 0; round < 10; round += 1) {
    for (const [, { search = '', ...table }] of cases) rows.sessionTablePage(rows.parseSessionRows(answer), search, { ...rows.DEFAULT_SESSION_TABLE, ...table });
  }
  let worst = 0;
  for (const [name, { search = '', ...table }] of cases) {
    const state = { ...rows.DEFAULT_SESSION_TABLE, ...table };
    const times = [];
    for (let round = 0; round < rounds; round += 1) {
      const started = performance.now();
      const page = rows.sessionTablePage(rows.parseSessionRows(answer), search, state);
      const elapsed = performance.now() - started;
      if (page.rows.length > rows.SESSIONS_PAGE_SIZE) throw new Error('a page holds more than its size');
      times.push(elapsed);
    }
    times.sort((a, b) => a - b);
    const [median, p95] = [percentile(times, 0.5), percentile(times, 0.95)];
    worst = Math.max(worst, p95);
    console.log(`${name.padEnd(28)} median ${median.toFixed(2).padStart(7)} ms  p95 ${p95.toFixed(2).padStart(7)} ms  ratio ${(p95 / BUDGET_MS).toFixed(3)}`);
  }
  console.log(`worst p95 ${worst.toFixed(2)} ms of ${BUDGET_MS} ms budget (ratio ${(worst / BUDGET_MS).toFixed(3)})`);
} finally {
  await server.close();
}
