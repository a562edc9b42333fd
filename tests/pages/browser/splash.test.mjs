// The splash page in Chromium, served exactly as the client serves it (its
// inline script allowed only by the digest in the served policy, its style
// only by the served nonce), with a fake bridge and a fake clock.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, startPageServer, watchViolations } from './harness.mjs';

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await startPageServer('embedded');
});
after(async () => {
  await server?.close();
  await browser?.close();
});

const start = new Date('2025-01-31T08:00:00Z');

// The bridge the page expects: __BRIMVALE__.event.listen(name, handler),
// which settles once the listener is registered. `failReady` makes the
// second registration fail.
function installFakeBridge({ failReady = false } = {}) {
  const handlers = {};
  window.__registered = [];
  window.__BRIMVALE__ = {
    event: {
      listen(name, handler) {
        if (failReady && name === 'gateway-ready') return Promise.reject(new Error('refused'));
        (handlers[name] ||= []).push(handler);
        window.__registered.push(name);
        return Promise.resolve(() => {});
      },
    },
  };
  window.__emit = (name, payload) => (handlers[name] || []).forEach((handler) => handler({ event: name, id: 1, payload }));
}

// A fresh page at the splash, its clock paused at `start` before it loads.
async function openSplash({ bridge = true, failReady = false } = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const violations = await watchViolations(page);
  if (bridge) await page.addInitScript(installFakeBridge, { failReady });
  // Installed a little earlier: the clock runs until paused, and pausing
  // at a moment already passed fails.
  await page.clock.install({ time: new Date(start.getTime() - 60_000) });
  await page.clock.pauseAt(start);
  await page.goto(`${server.origin}/splash.html`);
  if (bridge) await page.waitForFunction((count) => window.__registered.length === count, failReady ? 1 : 2);
  return { page, violations, close: () => context.close() };
}

const view = (page) => page.evaluate(() => ({
  status: document.getElementById('status').textContent,
  phase: document.getElementById('phase').textContent,
  width: document.getElementById('progress').style.width,
  tip: document.getElementById('tip').textContent,
  tone: document.body.getAttribute('data-tone'),
}));
const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__emit(n, p), [name, payload]);

test('runs under the served policy: script by digest, style by nonce, no violation', async () => {
  const { page, violations, close } = await openSplash();
  try {
    assert.equal(await page.evaluate(() => typeof window.initSplashBridge), 'function');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh');
    // The style element applies only with the nonce the server put in.
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).flexDirection), 'column');
    assert.deepEqual(await page.evaluate(() => window.__registered), ['gateway-status', 'gateway-ready']);
    assert.deepEqual(violations, []);
  } finally {
    await close();
  }
});

test('stages advance by elapsed time, from an empty bar to 92% at 60 s', async () => {
  const { page, close } = await openSplash();
  try {
    await page.clock.runFor(999);
    assert.deepEqual(await view(page).then(({ phase, width }) => ({ phase, width })), { phase: '初始化', width: '' });
    const rows = [
      [1, '初始化', '5%'], [3, '启动进程', '15%'], [7, '启动进程', '15%'], [8, '加载插件', '30%'],
      [15, '配置服务', '50%'], [25, '启动通道', '70%'], [35, '即将就绪', '85%'], [50, '最后准备', '92%'],
      [60, '最后准备', '92%'],
    ];
    let now = 999;
    for (const [seconds, phase, width] of rows) {
      await page.clock.runFor(seconds * 1000 - now);
      now = seconds * 1000;
      const shown = await view(page);
      assert.deepEqual({ phase: shown.phase, width: shown.width }, { phase, width }, `at ${seconds} s`);
    }
  } finally {
    await close();
  }
});

test('tips rotate every 6 s, 400 ms after fading out, and start over after the sixth', async () => {
  const { page, close } = await openSplash();
  try {
    assert.equal((await view(page)).tip, '');
    await page.clock.runFor(400);
    assert.equal((await view(page)).tip, '首次启动需要初始化组件，后续启动会更快');
    await page.clock.runFor(6000);
    assert.equal((await view(page)).tip, 'Gateway 正在加载插件和 AI 模型配置');
    await page.clock.runFor(6000 * 5);
    assert.equal((await view(page)).tip, '首次启动需要初始化组件，后续启动会更快');
  } finally {
    await close();
  }
});

test('status texts are classified', async () => {
  const rows = [
    // [text, status shown, tone, phase, width] after 1 s (stage 初始化 5%).
    ['正在启动 Gateway...', '正在启动 Gateway...', '', '初始化', '5%'],
    ['正在等待 Gateway 就绪...', '正在等待 Gateway 就绪...', '', '即将就绪', '95%'],
    ['正在等待 Gateway 重启...', '正在等待 Gateway 重启...', '', '等待响应', '40%'],
    ['Gateway READY', 'Gateway READY', '', '即将就绪', '95%'],
    ['Gateway 已断开，正在重启...', 'Gateway 已断开，正在重启...', 'error', '初始化', '5%'],
    ['启动失败: 端口被占用', '启动失败: 端口被占用', 'error', '初始化', '5%'],
    ['重启失败: 超时', '重启失败: 超时', 'error', '初始化', '5%'],
    ['Gateway 启动失败，已进入低频重试模式', 'Gateway 启动失败，已进入低频重试模式', 'error', '初始化', '5%'],
    ['检查异常', '检查异常', 'error', '初始化', '5%'],
    ['发生错误，等待就绪', '发生错误，等待就绪', 'error', '初始化', '5%'],
    ['<b>就绪</b>', '<b>就绪</b>', '', '即将就绪', '95%'],  // text, never markup
    ['', '正在启动...', null, '初始化', '5%'],
    [42, '正在启动...', null, '初始化', '5%'],
  ];
  for (const [text, status, tone, phase, width] of rows) {
    const { page, close } = await openSplash();
    try {
      await page.clock.runFor(1000);
      await emit(page, 'gateway-status', text);
      const shown = await view(page);
      assert.deepEqual({ status: shown.status, tone: shown.tone, phase: shown.phase, width: shown.width },
        { status, tone, phase, width }, `status ${JSON.stringify(text)}`);
      assert.equal(await page.evaluate(() => document.querySelector('#status b')), null);
    } finally {
      await close();
    }
  }
});

test('an error freezes the stages until a text without an error word clears it', async () => {
  const { page, close } = await openSplash();
  try {
    await page.clock.runFor(1000);
    await emit(page, 'gateway-status', '启动失败: 无法连接');
    let shown = await view(page);
    assert.equal(shown.tip, '如持续失败，请尝试重启应用或检查网络连接');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('status')).color), 'rgba(255, 130, 130, 0.95)');
    assert.equal(await page.evaluate(() => document.getElementById('progress').style.background), 'rgba(255, 130, 130, 0.5)');
    await page.clock.runFor(10000);
    shown = await view(page);
    assert.deepEqual([shown.phase, shown.width], ['初始化', '5%']);

    // Spaces only: no new text, but the error tone is gone and the stages resume.
    await emit(page, 'gateway-status', '   ');
    shown = await view(page);
    assert.deepEqual([shown.status, shown.tone], ['启动失败: 无法连接', '']);
    await page.clock.runFor(1000);
    shown = await view(page);
    assert.deepEqual([shown.phase, shown.width], ['加载插件', '30%']);
    assert.equal(await page.evaluate(() => document.getElementById('progress').style.background), 'rgba(255, 130, 130, 0.5)');
  } finally {
    await close();
  }
});

test('gateway-ready completes the bar and navigates 200 ms later', async () => {
  const { page, close } = await openSplash();
  try {
    const target = `${server.origin}/__test/landing?from=splash#token=abc`;
    await emit(page, 'gateway-ready', 42);  // not a string: ignored
    await emit(page, 'gateway-ready', '');
    assert.equal((await view(page)).phase, '初始化');
    await emit(page, 'gateway-ready', target);
    const shown = await view(page);
    assert.deepEqual([shown.width, shown.status, shown.phase], ['100%', '加载完成', '就绪']);
    await page.clock.runFor(199);
    assert.equal(page.url(), `${server.origin}/splash.html`);
    const navigated = page.waitForURL(target);
    await page.clock.runFor(1);
    await navigated;
  } finally {
    await close();
  }
});

test('a failed registration is swallowed and the earlier listener stays', async () => {
  const { page, violations, close } = await openSplash({ failReady: true });
  try {
    await emit(page, 'gateway-status', '正在等待 Gateway 重启...');
    assert.equal((await view(page)).phase, '等待响应');
    assert.deepEqual(violations, []);
  } finally {
    await close();
  }
});

test('without the bridge the page only runs its timers and never navigates', async () => {
  const { page, close } = await openSplash({ bridge: false });
  try {
    await page.clock.runFor(61000);
    const shown = await view(page);
    assert.deepEqual([shown.status, shown.phase, shown.width], ['正在启动...', '最后准备', '92%']);
    assert.equal(page.url(), `${server.origin}/splash.html`);
  } finally {
    await close();
  }
});
