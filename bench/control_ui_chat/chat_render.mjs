// The chat's rendering budgets in Chromium, against the stand-in gateway
// serving the current build (run `npm run build:ui` first):
//   1. a 200-message history with markdown, from the moment its answer
//      reaches the page to the first frame that shows all of it (target
//      100 ms), over several sessions so that no rendered markdown is reused;
//   2. an answer streamed at 50 deltas a second over such a history: the
//      long tasks of the page meanwhile (target: none over 50 ms).
// Figures with their targets, never a pass/fail test.
//   node bench/control_ui_chat/chat_render.mjs [--sessions N]
import { loadavg } from 'node:os';
import { launchBrowser } from '../../tests/pages/browser/harness.mjs';
import { TOKEN, makeHome } from '../../dev/gateway-bundle/test/helpers.mjs';
import { startProtocolGateway } from '../../dev/gateway-bundle/test/protocol-helpers.mjs';

const HISTORY_LENGTH = 200;
const RENDER_TARGET_MS = 100;
const LONG_TASK_TARGET_MS = 50;
const DELTAS_PER_SECOND = 50;
const STREAM_SECONDS = 5;
const sessionCount = Number(process.argv[process.argv.indexOf('--sessions') + 1]) || 8;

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
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];

const cleanups = [];
const h = makeHome({ after: (cleanup) => cleanups.push(cleanup) });
const gateway = await startProtocolGateway(h);
const browser = await launchBrowser();
try {
  const histories = Object.fromEntries(Array.from({ length: sessionCount + 1 }, (_, n) => [sessionKey(n), history(n)]));
  await gateway.control('POST', '/fixtures/chat', {
    histories,
    reply: Array.from({ length: DELTAS_PER_SECOND * STREAM_SECONDS }, (_, i) => `word${i}${i % 12 === 11 ? '\n\n' : ' '}`).join(''),
    chunks: DELTAS_PER_SECOND * STREAM_SECONDS,
    paceMs: 1000 / DELTAS_PER_SECOND,
  });

  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  // When a history answer reaches the page, before the page's own handler.
  await page.addInitScript(() => {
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
    new PerformanceObserver((list) => { for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, duration: entry.duration }); })
      .observe({ type: 'longtask', buffered: true });
  });
  await page.goto(`http://127.0.0.1:${gateway.port}/chat?session=${encodeURIComponent(sessionKey(0))}#token=${TOKEN}`);
  await page.locator('.chat-thread .chat-msg').nth(HISTORY_LENGTH - 1).waitFor({ state: 'attached', timeout: 60_000 });

  // 1. History render: switch to a session not shown yet, time the answer to the frame.
  const renders = [];
  for (let n = 1; n <= sessionCount; n += 1) {
    await page.evaluate(() => { window.__historyArrivedAt = null; });
    const shown = page.evaluate((count) => new Promise((resolve) => {
      const check = () => {
        if (window.__historyArrivedAt !== null && document.querySelectorAll('.chat-thread .chat-msg').length === count) {
          // After this frame's style, layout and paint.
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now() - window.__historyArrivedAt);
          requestAnimationFrame(() => channel.port2.postMessage(null));
          return;
        }
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }), HISTORY_LENGTH);
    // What the session picker does, without depending on which stand-in
    // module lists the sessions.
    await page.evaluate((key) => document.querySelector('brimvale-app').controllers.chat.switchSession(key), sessionKey(n));
    renders.push(await shown);
  }

  // 2. Deltas at 50/s over the last history.
  const streamStart = await page.evaluate(() => performance.now());
  const input = page.locator('.chat-composer__input');
  await input.fill('stream please');
  await input.press('Enter');
  await page.locator('.chat-msg--streaming').waitFor();
  await page.locator('.chat-msg--streaming').waitFor({ state: 'detached', timeout: (STREAM_SECONDS + 30) * 1000 });
  const longTasks = (await page.evaluate(() => window.__longTasks)).filter((task) => task.start >= streamStart);
  const overTarget = longTasks.filter((task) => task.duration > LONG_TASK_TARGET_MS);
  const longest = longTasks.reduce((max, task) => Math.max(max, task.duration), 0);

  // Other work on the machine inflates every figure; say how busy it was.
  console.log(`load average while measuring: ${loadavg().map((x) => x.toFixed(1)).join(', ')}`);
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`chat history render (${HISTORY_LENGTH} messages with markdown, ${renders.length} sessions): median ${ms(percentile(renders, 50))}, max ${ms(Math.max(...renders))} (target ${RENDER_TARGET_MS} ms; ratio ${(percentile(renders, 50) / RENDER_TARGET_MS).toFixed(2)})`);
  console.log(`chat deltas at ${DELTAS_PER_SECOND}/s for ${STREAM_SECONDS} s over ${HISTORY_LENGTH} messages: ${longTasks.length} long tasks, ${overTarget.length} over ${LONG_TASK_TARGET_MS} ms, longest ${ms(longest)} (target: none over ${LONG_TASK_TARGET_MS} ms)`);
  await context.close();
} finally {
  await browser.close();
  for (const cleanup of cleanups) await cleanup();
}
