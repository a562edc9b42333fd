// The chat's rendering budgets in Chromium, as a user perceives them, against
// the stand-in gateway serving the current build (run `npm run build:ui`
// first). Figures with their targets, never a pass/fail test.
//
// Per session switch to a 200-message history with markdown (a session not
// shown before, so no rendered markdown is reused):
//   - newest screen: from the history answer's arrival at the page to the end
//     of the first painted frame in which the newest message is visible with
//     the thread at the bottom (checked after that frame, no extra frame);
//     target p95 100 ms, median 60 ms;
//   - long tasks over 50 ms from the answer until the whole history is in
//     place (target: none);
//   - all present: until all 200 messages are in the thread (information);
//   - main-thread CPU time of the renderer over the switch.
// Then an answer streamed at 50 deltas a second for 5 s over such a history:
// long tasks over 50 ms (target: none) and main-thread CPU time.
// Then markers dense enough to make a parser's work grow with the square of
// the length: 19.9 KB of glob patterns, once from a history and once streamed
// in 50 deltas: the longest main-thread task (target: none over 50 ms), the
// main-thread CPU time, and how late the page sees keys typed meanwhile.
// The load average is printed beside the wall times: other work on the
// machine inflates them.
//   node bench/control_ui_chat/chat_render.mjs [--switches N]
import { loadavg } from 'node:os';
import { launchBrowser } from '../../tests/pages/browser/harness.mjs';
import { TOKEN, makeHome } from '../../dev/gateway-bundle/test/helpers.mjs';
import { startProtocolGateway } from '../../dev/gateway-bundle/test/protocol-helpers.mjs';

const HISTORY_LENGTH = 200;
const NEWEST_P95_TARGET_MS = 100;
const NEWEST_MEDIAN_TARGET_MS = 60;
const LONG_TASK_TARGET_MS = 50;
const DELTAS_PER_SECOND = 50;
const STREAM_SECONDS = 5;
// A switch that takes longer has gone wrong; the benchmark stops with an error.
const SWITCH_TIMEOUT_MS = 60_000;
const argument = (name, fallback) => Number(process.argv[process.argv.indexOf(name) + 1]) || fallback;
const switchCount = Math.max(30, argument('--switches', 30));

// A conversation whose every message is distinct markdown: headings, lists,
// code, links, emphasis, a table now and then.
function history(session) {
  return Array.from({ length: HISTORY_LENGTH }, (_, i) => {
    const tag = `s${session}m${i}`;
    const text = i % 2 === 0
      ? `Question ${tag}: how do I **configure** the \`gateway\` for [channel ${i}](https://example.com/${tag})?`
      : [
        `### Answer ${tag}`,
        `You can do it in *three* steps (see [the guide](https://example.com/guide/${tag})):`,
        `1. Open the settings\n2. Choose **channel ${i}**\n3. Save`,
        '```json\n{ "channel": "' + tag + '", "enabled": true }\n```',
        i % 10 === 1 ? `| key | value |\n|---|---|\n| ${tag} | ${i} |` : `> Note ${tag}: restart afterwards.`,
      ].join('\n\n');
    return { role: i % 2 === 0 ? 'user' : 'assistant', content: [{ type: 'text', text }], timestamp: 1_767_000_000_000 + i * 1000 };
  });
}

const sessionKey = (n) => `agent:main:bench-${n}`;
const newestTag = (n) => `s${n}m${HISTORY_LENGTH - 1}`;
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil((values.length * p) / 100) - 1)];
const ms = (value) => `${value.toFixed(1)} ms`;
const load = () => loadavg().map((x) => x.toFixed(1)).join(', ');

// In the page, from before its scripts: when a history answer arrives
// (before the page's own handler sees it), and every long task.
function instrumentPage() {
  const NativeWebSocket = window.WebSocket;
  window.WebSocket = class extends NativeWebSocket {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        if (typeof event.data === 'string' && event.data.includes('"messages":[')) window.__historyArrivedAt = performance.now();
      });
    }
  };
  window.__longTasks = [];
  window.__keyDelays = [];
  document.addEventListener('keydown', (event) => window.__keyDelays.push(performance.now() - event.timeStamp), true);
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: true });
}

// In the page: after each painted frame (a message posted from the frame's
// animation callbacks runs once the frame is done), whether the newest message
// is visible with the thread at the bottom, and whether all are present.
function watchSwitch({ tag, count }) {
  window.__historyArrivedAt = null;
  return new Promise((resolve) => {
    let newestAt = null;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const arrived = window.__historyArrivedAt;
      const thread = document.querySelector('.chat-thread');
      if (arrived !== null && thread) {
        const now = performance.now();
        if (newestAt === null) {
          const newest = [...thread.querySelectorAll('.chat-msg')].at(-1);
          const view = thread.getBoundingClientRect();
          const box = newest?.getBoundingClientRect();
          const visible = newest?.textContent.includes(tag) && box.bottom > view.top && box.top < view.bottom;
          if (visible && thread.scrollHeight - thread.scrollTop - thread.clientHeight < 2) newestAt = now;
        }
        if (newestAt !== null && thread.querySelectorAll('.chat-msg').length === count) {
          resolve({ arrivedAt: arrived, newest: newestAt - arrived, all: now - arrived, allAt: now });
          return;
        }
      }
      requestAnimationFrame(() => channel.port2.postMessage(null));
    };
    requestAnimationFrame(() => channel.port2.postMessage(null));
  });
}

// Markers a parser may pair up with each other at a cost growing with the
// square of their number; just under the length at which markdown is given up.
const GLOB_TEXT = '*.txt *.log **/*.js '.repeat(1000).slice(0, 19_900);
const GLOB_DELTAS = 50;
const KEY_INTERVAL_MS = 50;

// While `work` runs: keys typed into the composer, the longest task and the CPU time.
async function measured(page, threadTime, work) {
  const start = await page.evaluate(() => { window.__keyDelays = []; return performance.now(); });
  const cpuBefore = await threadTime();
  let typing = true;
  const typed = (async () => {
    const input = page.locator('.chat-composer__input');
    while (typing) {
      // A page held for long answers a key only when it is free again.
      await input.press('x', { timeout: 300_000 });
      await new Promise((resolve) => setTimeout(resolve, KEY_INTERVAL_MS));
    }
  })();
  try {
    await work();
  } finally {
    typing = false;
    await typed;
  }
  const cpuMs = (await threadTime() - cpuBefore) * 1000;
  const tasks = (await page.evaluate(() => window.__longTasks)).filter((task) => task.start >= start);
  const keys = await page.evaluate(() => window.__keyDelays);
  await page.locator('.chat-composer__input').fill('');
  return { longest: tasks.reduce((max, task) => Math.max(max, task.duration), 0), cpuMs, keys };
}

async function denseMarkers(page, threadTime) {
  const session = 'agent:main:bench-glob';
  await gateway.control('POST', '/fixtures/chat', {
    histories: { [session]: [{ role: 'assistant', content: [{ type: 'text', text: GLOB_TEXT }], timestamp: 1_767_000_000_000 }] },
    reply: GLOB_TEXT,
    chunks: GLOB_DELTAS,
    paceMs: (STREAM_SECONDS * 1000) / GLOB_DELTAS,
  });
  const fromHistory = await measured(page, threadTime, async () => {
    await page.evaluate((key) => document.querySelector('brimvale-app').controllers.chat.switchSession(key), session);
    await page.locator('.chat-thread .chat-msg').first().waitFor({ timeout: 60_000 });
    await new Promise((resolve) => setTimeout(resolve, 500));
  });
  await page.locator('.chat-composer__input').fill('globs please');
  await page.locator('.chat-composer__input').press('Enter');
  await page.locator('.chat-msg--streaming').waitFor();
  const streamed = await measured(page, threadTime, async () => {
    await page.locator('.chat-msg--streaming').waitFor({ state: 'detached', timeout: (STREAM_SECONDS + 60) * 1000 });
  });
  return [{ name: 'from the history', ...fromHistory }, { name: `streamed in ${GLOB_DELTAS} deltas`, ...streamed }];
}

const cleanups = [];
const h = makeHome({ after: (cleanup) => cleanups.push(cleanup) });
const gateway = await startProtocolGateway(h);
const browser = await launchBrowser();
try {
  // The stand-in takes a fixture of at most 1 MiB: each session's history
  // is seeded just before the switch to it.
  const seed = (n) => gateway.control('POST', '/fixtures/chat', {
    histories: { [sessionKey(n)]: history(n) },
    reply: Array.from({ length: DELTAS_PER_SECOND * STREAM_SECONDS }, (_, i) => `word${i}${i % 12 === 11 ? '\n\n' : ' '}`).join(''),
    chunks: DELTAS_PER_SECOND * STREAM_SECONDS,
    paceMs: 1000 / DELTAS_PER_SECOND,
  });
  await seed(0);

  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(instrumentPage);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  // Seconds of CPU time the renderer's main thread has used.
  const threadTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((metric) => metric.name === 'ThreadTime').value;

  await page.goto(`http://127.0.0.1:${gateway.port}/chat?session=${encodeURIComponent(sessionKey(0))}#token=${TOKEN}`);
  await page.locator('.chat-thread .chat-msg').nth(HISTORY_LENGTH - 1).waitFor({ state: 'attached', timeout: 60_000 });
  console.log(`load average before: ${load()}`);

  // 1. Session switches, each to a session not shown before.
  const switches = [];
  for (let n = 1; n <= switchCount; n += 1) {
    await seed(n);
    const cpuBefore = await threadTime();
    const watched = page.evaluate(watchSwitch, { tag: newestTag(n), count: HISTORY_LENGTH });
    // What the session picker does, without depending on which stand-in
    // module lists the sessions.
    await page.evaluate((key) => document.querySelector('brimvale-app').controllers.chat.switchSession(key), sessionKey(n));
    const result = await Promise.race([watched, new Promise((_, reject) => setTimeout(
      () => reject(new Error(`switch ${n}: the newest message never showed at the bottom, or the history never completed`)), SWITCH_TIMEOUT_MS))]);
    const cpuMs = (await threadTime() - cpuBefore) * 1000;
    const longTasks = (await page.evaluate(() => window.__longTasks))
      .filter((task) => task.start + task.duration > result.arrivedAt && task.start < result.allAt);
    switches.push({ ...result, cpuMs, longTasks });
  }

  // 2. Deltas at 50/s over the last history.
  const streamStart = await page.evaluate(() => performance.now());
  const cpuBeforeStream = await threadTime();
  const input = page.locator('.chat-composer__input');
  await input.fill('stream please');
  await input.press('Enter');
  await page.locator('.chat-msg--streaming').waitFor();
  await page.locator('.chat-msg--streaming').waitFor({ state: 'detached', timeout: (STREAM_SECONDS + 30) * 1000 });
  const streamCpuMs = (await threadTime() - cpuBeforeStream) * 1000;
  const streamTasks = (await page.evaluate(() => window.__longTasks)).filter((task) => task.start >= streamStart);

  // 3. The glob patterns from a history, then streamed.
  const dense = await denseMarkers(page, threadTime);
  console.log(`load average after: ${load()}`);

  const newest = switches.map((s) => s.newest);
  const all = switches.map((s) => s.all);
  const cpu = switches.map((s) => s.cpuMs);
  const switchTasks = switches.flatMap((s) => s.longTasks);
  const over = (tasks) => tasks.filter((task) => task.duration > LONG_TASK_TARGET_MS);
  const longest = (tasks) => tasks.reduce((max, task) => Math.max(max, task.duration), 0);
  const newestMedian = percentile(newest, 50);
  const newestP95 = percentile(newest, 95);
  console.log(`chat session switch, ${HISTORY_LENGTH} messages with markdown, ${switches.length} switches:`);
  console.log(`  newest screen painted at the bottom: median ${ms(newestMedian)} (target ${NEWEST_MEDIAN_TARGET_MS} ms; ratio ${(newestMedian / NEWEST_MEDIAN_TARGET_MS).toFixed(2)}), p95 ${ms(newestP95)} (target ${NEWEST_P95_TARGET_MS} ms; ratio ${(newestP95 / NEWEST_P95_TARGET_MS).toFixed(2)}), max ${ms(Math.max(...newest))}`);
  console.log(`  all ${HISTORY_LENGTH} present: median ${ms(percentile(all, 50))}, p95 ${ms(percentile(all, 95))} (information)`);
  console.log(`  long tasks from the answer until all are present: ${switchTasks.length}, ${over(switchTasks).length} over ${LONG_TASK_TARGET_MS} ms, longest ${ms(longest(switchTasks))} (target: none over ${LONG_TASK_TARGET_MS} ms)`);
  console.log(`  main-thread CPU time per switch: median ${ms(percentile(cpu, 50))}, p95 ${ms(percentile(cpu, 95))}`);
  console.log(`chat deltas at ${DELTAS_PER_SECOND}/s for ${STREAM_SECONDS} s over ${HISTORY_LENGTH} messages: ${streamTasks.length} long tasks, ${over(streamTasks).length} over ${LONG_TASK_TARGET_MS} ms, longest ${ms(longest(streamTasks))} (target: none over ${LONG_TASK_TARGET_MS} ms); main-thread CPU time ${ms(streamCpuMs)}`);
  for (const { name, longest: worst, cpuMs, keys } of dense) {
    console.log(`glob patterns (${GLOB_TEXT.length} characters) ${name}: longest task ${ms(worst)} (target: none over ${LONG_TASK_TARGET_MS} ms), main-thread CPU time ${ms(cpuMs)}, keys late by median ${ms(percentile(keys, 50))}, max ${ms(Math.max(0, ...keys))}`);
  }
  await context.close();
} finally {
  await browser.close();
  for (const cleanup of cleanups) await cleanup();
}
