// Test driver for the built control UI inside the client's window. The
// end-to-end test serves the build with this script added to index.html
// ahead of the module, so it sees the page from its first moment. It keeps
// every uncaught error, console error and failed element load (the gateway
// logs the status of every request it served), notes when the log-in gate
// was first painted, and follows the plan in desktop.json ("e2ePlan"):
//   { "tabs": [...] }   opens each tab through the "brimvale:navigate" message
//                        and reports it (once its view shows the tab's "shows"
//                        text and holds the element of its "ready" selector,
//                        for a tab that names them), waiting for the test's
//                        acknowledgement ("e2eAck": step) before the next one.
//   { "terminal": { "answer": text } }   after the tabs, on the terminal tab:
//                        reports "terminal:ready" once its session is connected
//                        and the emulator has the keyboard focus (the test
//                        types, then acknowledges), then "terminal:answered"
//                        once a screen row is exactly the answer.
// While the terminal is shown, every report carries its screen rows.
// Reports go to desktop.json ("e2eReport") through save_desktop_config.
(() => {
  const errors = [];
  const failedRequests = [];
  const marks = { gateInserted: null, gatePainted: null, layoutInserted: null };

  window.addEventListener('error', (event) => {
    const target = event.target;
    if (target && target !== window && (target.src || target.href)) failedRequests.push(`load failed: ${target.src || target.href}`);
    else errors.push(`${event.message} (${event.filename}:${event.lineno})`);
  }, true);
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    errors.push(`unhandled rejection: ${(reason && reason.stack) || reason}`);
  });
  // The page's own diagnostics (a view chunk that failed to load, say).
  const consoleError = console.error.bind(console);
  console.error = (...args) => {
    errors.push(`console.error: ${args.map(String).join(' ')}`);
    consoleError(...args);
  };

  // The gate's paint: the frame after it entered the page has been drawn
  // once a task queued from that frame's animation callback runs.
  new MutationObserver(() => {
    const now = performance.now();
    if (marks.gateInserted === null && document.querySelector('brimvale-app .login-gate')) {
      marks.gateInserted = now;
      requestAnimationFrame(() => setTimeout(() => { marks.gatePainted = performance.now(); }));
    }
    if (marks.layoutInserted === null && document.querySelector('brimvale-app .shell')) marks.layoutInserted = now;
  }).observe(document, { childList: true, subtree: true });

  const invoke = (command, args) => window.__BRIMVALE__.core.invoke(command, args);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  async function until(check, what, timeoutMs = 30000) {
    const end = performance.now() + timeoutMs;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  }

  const app = () => document.querySelector('brimvale-app');
  // The terminal emulator's rows as text, trailing blanks removed.
  const terminalRows = () => [...document.querySelectorAll('#terminal-container .xterm-rows > div')]
    .map((row) => row.textContent.replace(/\u00a0/g, ' ').replace(/\s+$/, ''));
  const terminalReady = () => document.querySelector('#terminal-status-dot.terminal-status__dot--ok') !== null
    && document.activeElement !== null && document.activeElement.classList.contains('xterm-helper-textarea');
  async function report(step, extra = {}) {
    const navigation = performance.getEntriesByType('navigation')[0];
    const plan = (await invoke('get_desktop_config', {})).e2ePlan;
    await invoke('save_desktop_config', {
      config: {
        e2ePlan: plan,
        e2eReport: {
          step,
          errors: [...errors],
          failedRequests: [...failedRequests],
          marks: { ...marks, loadEventEnd: navigation ? navigation.loadEventEnd : null, responseEnd: navigation ? navigation.responseEnd : null },
          ...(document.getElementById('terminal-container') ? { terminalRows: terminalRows() } : {}),
          ...extra,
        },
      },
    });
    await until(async () => (await invoke('get_desktop_config', {})).e2eAck === step, `the acknowledgement of ${step}`, 60000);
  }

  // A tab is shown once the layout names it and its view has arrived (with
  // the text the plan expects of it).
  function tabShown(tab) {
    const shell = app() && app().querySelector(`.shell[data-tab="${tab.id}"]`);
    if (!shell) return false;
    const content = shell.querySelector('main.content');
    const views = content ? [...content.children].filter((child) => !child.classList.contains('content-header')) : [];
    return views.length > 0 && (!tab.shows || views.some((view) => view.textContent.includes(tab.shows)));
  }

  async function run() {
    const plan = (await invoke('get_desktop_config', {})).e2ePlan || {};
    await until(() => marks.gatePainted !== null, 'the log-in gate');
    await until(() => app().querySelector('.shell'), 'the layout after the hello');
    await frames();
    await report('layout', { address: location.href });
    for (const tab of plan.tabs || []) {
      window.postMessage({ type: 'brimvale:navigate', tab: tab.route }, location.origin);
      await until(() => tabShown(tab), `the ${tab.id} tab`);
      if (tab.ready) await until(() => app().querySelector(tab.ready), `${tab.ready} on the ${tab.id} tab`);
      await frames();
      await report(`tab:${tab.id}`, { address: location.href });
    }
    if (plan.terminal) {
      await until(terminalReady, 'a connected terminal with the keyboard focus');
      await report('terminal:ready');
      await until(() => terminalRows().includes(plan.terminal.answer), 'the terminal\'s answer');
      await report('terminal:answered');
    }
    await report('done');
  }

  window.addEventListener('load', () => {
    run().catch((error) => {
      errors.push(`driver: ${error}`);
      report('failed').catch(() => {});
    });
  });
})();
