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
//                        A tab with "send" (the chat) first sends that message
//                        and waits for an assistant message containing
//                        "answer"; its report carries chat: {streamed, answer}
//                        (streamed: a streaming bubble was seen on the way).
//                        A tab with "step" is reported under that name in
//                        place of "tab:<id>" (a tab opened more than once).
//   { "terminal": { "answer": text } }   after the tabs, on the terminal tab:
//                        reports "terminal:ready" once its session is connected
//                        and the emulator has the keyboard focus (the test
//                        types, then acknowledges), then "terminal:answered"
//                        once a screen row is exactly the answer.
//   { "terminalFlood": { "command": c, "marker": m, "rounds": n,
//                        "numberedLines": bool, "busy": { "everyMs", "forMs" } } }
//                        after the tabs, on the terminal tab: n rounds, each
//                        reported "flood:<i>:ready" (the test measures, then
//                        acknowledges), then running c followed by an echo of
//                        "m-<i>" through the session (as typed), and reported
//                        "flood:<i>:done" once a screen row is exactly that, with
//                        ms (from the line end to it on screen), delivered (the
//                        bytes of the session's output events), discards and
//                        discardedBytes (writes the emulator refused), and for
//                        numberedLines the check that the output's all-digit
//                        lines count up from 1 without a gap (head: the
//                        output's first characters). With "busy" the
//                        page's thread is kept busy forMs out of every everyMs
//                        meanwhile, so the emulator falls behind.
//   { "terminalInput": { "paste": {lines}, "interrupt": {lines},
//                        "hiddenTimers": true, "flood": {bytes}, "echo": {…},
//                        "elsewhere": {keys} } }
//                        after the tabs, on the terminal tab, each part named:
//                        paste: pastes that many 100-byte lines into
//                        `head -n lines` and reports "paste:done" once the
//                        shell has them all, with ms (from the paste) and lines
//                        (as counted by the shell). interrupt: pastes them into
//                        a `cat` and reports "interrupt:pasting" once the first
//                        have reached the screen (the test presses Ctrl-C, then
//                        acknowledges), then "interrupt:done" once the command
//                        has ended, with ms (from the key), lines (what reached
//                        cat) and notice (the status line's remark).
//                        early: {megabytes: [...]}: for each size, runs `cat`
//                        (its end stamped into ~/cat-ended.txt), reports
//                        "early:<mb>:ready", pastes that many MB once
//                        acknowledged (the test presses Ctrl-C 0.5 s after)
//                        and reports "early:<mb>:done" with pastedAt (epoch
//                        ms) once cat has ended.
//                        clipboard: {runs}: the test pastes from the real
//                        clipboard (Shift+Insert). For each run N from 1,
//                        runs `cat > ~/clipboard-got.txt` (its end stamped
//                        into ~/cat-ended.txt), reports "clipboard:N:ready"
//                        (the test pastes, then ends cat with Ctrl-C or
//                        Ctrl-D, then acknowledges) and "clipboard:N:done"
//                        once cat has ended, with the gaps between the
//                        page's tasks from before the paste (taskGapProbe);
//                        the ready report carries terminalBox, the view's
//                        centre in the page ({x, y}, for a middle click).
//                        busyLoop: {megabytes}: runs a loop that reads no
//                        input, pastes that many MB into it and reports
//                        "busyLoop:pasting" (the test presses Ctrl-C, then
//                        acknowledges), then "busyLoop:done" once the loop has
//                        ended, with ms (from the key), ended (the loop's exit
//                        line) and notFound (whether the shell ran a pasted
//                        line afterwards).
//                        afterInterrupt: {megabytes}: runs a loop that reads
//                        lines and outlives Ctrl-C, pastes that many MB into
//                        it and reports "afterInterrupt:pasting" (the test
//                        presses Ctrl-C, types AFTER-KEYS and Enter at once,
//                        then acknowledges), then "afterInterrupt:done" once
//                        the loop has echoed that line or 30 s have passed and
//                        it was ended by Ctrl-D, with interrupts (the loop's
//                        trap runs), afterKeys (the typed line echoed as a
//                        line of its own) and notFound.
//                        shellOnly: runs `cat > file` (after `set +m` with
//                        {jobControl: false}), leaves the tab and comes back,
//                        presses "重启", types "end" and ends cat; reports
//                        "shellOnly:done" with bytes (what cat wrote).
//                        typedRefusal: runs `cat > ~/program-got.txt` and
//                        reports "typedRefusal:program" (the test types a
//                        refused command and more lines, ends cat, then
//                        acknowledges), then "typedRefusal:prompt" once cat
//                        has ended, with refusedInProgram (whether the
//                        refusal showed); the test types the refused command
//                        at the prompt, then acknowledges; "typedRefusal:done"
//                        with refusedAtPrompt (the refusal showed) once the
//                        shell has run a command after it.
//                        refusedInPaste: pastes lines that each append a
//                        letter to a file, one refused line among them, and
//                        reports "refused:done" with ran (the letters, in the
//                        order the shell ran the lines).
//                        hiddenTimers: reports "timers:ready" (the test hides
//                        the window), then "timers:done" with ms (30 chained
//                        zero-delay timers) and visibility (the page's, before
//                        and after); the test shows the window again.
//                        flood: `yes | head -c bytes` shown ("flood:shown:ready",
//                        ":done") and hidden ("flood:hidden:…", the test hides
//                        the window at ready and shows it after done), each with
//                        ms (line end to the marker's arrival), visibility, and
//                        the gaps between the page's tasks (taskGapProbe).
//                        echo: starts an endless flood that stops at a key and
//                        reports "echo:flooding" (the test types q), then
//                        "echo:done" with ms from the key to its answer on
//                        screen and the gaps between the page's tasks meanwhile;
//                        with {secondSession: true} first a command typed into
//                        a second session (second: {ms}).
//                        elsewhere: {keys}: on the chat tab, reports
//                        "elsewhere:idle:ready" (the test types that many keys
//                        into the focused composer, then acknowledges) and
//                        "elsewhere:idle:done" with their latencies, then the
//                        same as "elsewhere:flood:…" with an endless flood
//                        behind the tab (ended before the report).
//   { "terminalSize": true }   after the tabs, on the terminal tab: runs
//                        `stty size` in the session and reports
//                        "terminal:size" with size: {rows, cols} (as the
//                        shell sees them) and box: {width, height} (the
//                        emulator's screen area in CSS pixels).
//   { "update": { "version": v } }   after the tabs, on the system settings
//                        tab: checks for updates on the update card, waits
//                        for version v to be offered, downloads it and
//                        reports "update:downloaded"; once acknowledged it
//                        restarts into the update. The client then ends; an
//                        error on the card instead is reported as "failed".
//   { "look": true }     after the tabs, with two approvals waiting from the
//                        gateway's start: reports "approval:shown" (the
//                        overlay in the colour mode the page opened in; the
//                        test presses Tab and Shift+Tab in the window), then
//                        "approval:tabbed"; denies the first, switches to the
//                        other mode with the top bar's sun or moon and reports
//                        "approval:switched"; denies the second, then switches
//                        back and again, reporting "theme:back" and
//                        "theme:again" with the page's background colour.
//                        Each overlay report carries overlay: {focusInCard,
//                        covered, card, theme}. Then reports "palette:ready"
//                        (the test opens the palette and moves its selection
//                        with keys typed in the window) and "palette:moved"
//                        with palette: {focusInPalette, selected, inView,
//                        selectedBackground, otherBackground}.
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
  let discards = 0;
  console.error = (...args) => {
    const text = args.map(String).join(' ');
    // The emulator refuses writes past its buffer, losing them.
    if (text.includes('write data discarded')) discards += 1;
    errors.push(`console.error: ${text}`);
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
  const within = (promise, timeoutMs, what) => Promise.race([promise,
    sleep(timeoutMs).then(() => { throw new Error(`timed out waiting for ${what}`); })]);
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

  // Sends `text` through the chat's composer as a user would and waits for
  // the answer; notes whether the answer streamed in before its final form.
  async function chatExchange(text, answer) {
    let streamed = false;
    const watch = new MutationObserver(() => {
      if (document.querySelector('.chat-msg--streaming .chat-text')) streamed = true;
    });
    watch.observe(document, { childList: true, subtree: true });
    const input = await until(() => document.querySelector('.chat-composer__input'), 'the chat composer');
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    document.querySelector('.chat-composer__send').click();
    const shown = await until(() => [...document.querySelectorAll('.chat-msg--assistant:not(.chat-msg--streaming) .chat-text')]
      .map((node) => node.textContent.trim()).find((content) => content.includes(answer)), `the chat's answer "${answer}"`);
    watch.disconnect();
    return { streamed, answer: shown };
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
      const chat = tab.send ? await chatExchange(tab.send, tab.answer) : undefined;
      if (tab.ready) await until(() => app().querySelector(tab.ready), `${tab.ready} on the ${tab.id} tab`);
      await frames();
      await report(tab.step || `tab:${tab.id}`, { address: location.href, ...(chat ? { chat } : {}) });
    }
    if (plan.terminal) {
      await until(terminalReady, 'a connected terminal with the keyboard focus');
      await report('terminal:ready');
      await until(() => terminalRows().includes(plan.terminal.answer), 'the terminal\'s answer');
      await report('terminal:answered');
    }
    if (plan.terminalSize) await measureTheTerminal();
    if (plan.terminalFlood) await floodTheTerminal(plan.terminalFlood);
    if (plan.terminalInput) await driveTerminalInput(plan.terminalInput);
    if (plan.update) await updateThroughTheCard(plan.update.version);
    if (plan.look) await overlayAndColourModes();
    await report('done');
  }

  // The session's output as the page receives it, beside the terminal view's
  // own listener (which comes first, so a write it lost is counted by the
  // time this one's microtask runs).
  function outputCounter(sessionId, numberedLines) {
    const count = { delivered: 0, discardedBytes: 0, lines: 0, gap: null, head: '' };
    let accounted = discards;
    let carry = '';
    const listening = window.__BRIMVALE__.event.listen('terminal-output', ({ payload }) => {
      if (!payload || payload.id !== sessionId || typeof payload.data !== 'string') return;
      const bytes = new TextEncoder().encode(payload.data).length;
      count.delivered += bytes;
      if (count.head.length < 160) count.head += payload.data.slice(0, 160 - count.head.length);
      queueMicrotask(() => {
        if (discards > accounted) count.discardedBytes += bytes;
        accounted = discards;
      });
      if (!numberedLines) return;
      const lines = (carry + payload.data).split('\n');
      carry = lines.pop();
      for (const raw of lines) {
        // What the row shows: a carriage return starts it over.
        const line = raw.replace(/\r$/, '').split('\r').pop();
        if (!/^\d+$/.test(line)) continue;
        count.lines += 1;
        if (count.gap === null && Number(line) !== count.lines) count.gap = { expected: count.lines, got: line };
      }
    });
    const reset = () => {
      Object.assign(count, { delivered: 0, discardedBytes: 0, lines: 0, gap: null, head: '' });
      carry = '';
    };
    return { count, reset, listening };
  }

  async function measureTheTerminal() {
    await until(terminalReady, 'a connected terminal with the keyboard focus');
    const sessionId = sessionStorage.getItem('brimvale-terminal-session-id');
    await invoke('terminal_write', { id: sessionId, data: 'stty size\r' });
    const answer = await until(() => terminalRows().find((row) => /^\d+ \d+$/.test(row)), 'the answer of stty size');
    const [rows, cols] = answer.split(' ').map(Number);
    const screen = document.querySelector('#terminal-container .xterm-screen').getBoundingClientRect();
    await report('terminal:size', { size: { rows, cols }, box: { width: screen.width, height: screen.height } });
  }

  async function floodTheTerminal({ command, marker, rounds = 1, numberedLines = false, busy = null }) {
    await until(terminalReady, 'a connected terminal with the keyboard focus');
    const sessionId = sessionStorage.getItem('brimvale-terminal-session-id');
    const counter = outputCounter(sessionId, numberedLines);
    await counter.listening;
    for (let round = 1; round <= rounds; round += 1) {
      // The echo of the typed line never holds the marker itself, and each
      // round has its own.
      const shown = `${marker}-${round}`;
      const half = Math.floor(shown.length / 2);
      const line = `${command}; echo "${shown.slice(0, half)}""${shown.slice(half)}"\r`;
      await report(`flood:${round}:ready`);
      counter.reset();
      const discardsBefore = discards;
      const hold = busy ? setInterval(() => {
        const end = performance.now() + busy.forMs;
        while (performance.now() < end) { /* the page's thread is busy */ }
      }, busy.everyMs) : null;
      const started = performance.now();
      await invoke('terminal_write', { id: sessionId, data: line });
      await until(() => terminalRows().includes(shown), `the marker after flood ${round}`, 600000);
      const ms = performance.now() - started;
      clearInterval(hold);
      // Lets the last answers' microtasks run.
      await frames();
      await report(`flood:${round}:done`, { ms, ...counter.count, discards: discards - discardsBefore });
    }
  }

  // Input as the terminal view gets it from the emulator: a paste event on
  // the emulator's text area (the view then judges and sends it).
  function pasteIntoTerminal(text) {
    const area = document.querySelector('#terminal-container .xterm-helper-textarea');
    const event = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
    area.dispatchEvent(event);
  }
  const pastedLines = (count) => Array.from({ length: count }, (_, index) =>
    `${String(index + 1).padStart(7, '0')} ${'pasted text '.repeat(8).padEnd(91, '.')}\n`).join('');
  const rowStarting = (prefix) => terminalRows().find((row) => row.startsWith(prefix));
  // A command typed through the session: Ctrl-U first drops whatever a cut
  // paste left on the shell's line. The markers are split in the command, so
  // only the output holds them whole.
  const typeCommand = (sessionId, command) => invoke('terminal_write', { id: sessionId, data: `\x15${command}\r` });

  // The moment of the first keydown with `key` (and Ctrl, when asked) from now on.
  function keyMoment(key, ctrl) {
    return new Promise((resolve) => {
      const seen = (event) => {
        if (event.key.toLowerCase() !== key || event.ctrlKey !== ctrl) return;
        document.removeEventListener('keydown', seen, true);
        resolve(performance.now());
      };
      document.addEventListener('keydown', seen, true);
    });
  }

  // The gaps between the page's tasks while it works: a chain of zero-delay
  // timers runs between any two tasks, so the longest gap is the longest
  // task (plus the timer's few ms of clamping), and what a key or click
  // elsewhere in the page waits at worst. Where the engine reports long tasks
  // itself, those come too (null where it does not).
  function taskGapProbe() {
    const gaps = [];
    const longTasks = [];
    let running = true;
    let last = performance.now();
    const tick = () => {
      if (!running) return;
      const now = performance.now();
      gaps.push(now - last);
      last = now;
      setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    const supported = typeof PerformanceObserver === 'function'
      && (PerformanceObserver.supportedEntryTypes || []).includes('longtask');
    const observer = supported ? new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push(entry.duration);
    }) : null;
    if (observer) observer.observe({ type: 'longtask' });
    return () => {
      running = false;
      if (observer) observer.disconnect();
      const sorted = [...gaps].sort((a, b) => a - b);
      return {
        maxGapMs: sorted.at(-1) ?? 0,
        p95GapMs: sorted[Math.floor(sorted.length * 0.95)] ?? 0,
        gapsOver50: sorted.filter((gap) => gap > 50).length,
        gaps: sorted.length,
        longestTaskMs: observer ? Math.max(0, ...longTasks) : null,
      };
    };
  }

  const percentiles = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))] ?? 0;
    return { min: sorted[0] ?? 0, p50: at(0.5), p95: at(0.95), max: sorted.at(-1) ?? 0, count: sorted.length };
  };

  // Key latency of a plain input: from the key's moment (the event's time
  // stamp, taken where the key entered the browser) to the first frame after
  // the page handled it, for `count` keys the test types.
  function keyLatencies(input, count) {
    const latencies = [];
    const handled = [];
    let resolveAll;
    const all = new Promise((resolve) => { resolveAll = resolve; });
    const onKey = (event) => {
      const at = event.timeStamp;
      handled.push(performance.now() - at);
      requestAnimationFrame(() => {
        latencies.push(performance.now() - at);
        if (latencies.length === count) resolveAll();
      });
    };
    input.addEventListener('keydown', onKey);
    return all.then(() => {
      input.removeEventListener('keydown', onKey);
      return { toFrame: percentiles(latencies), toHandler: percentiles(handled) };
    });
  }

  // A command typed key by key into a second session of its own (one write
  // after the other's answer, as the view's write queue sends keys): ms from
  // the first key to the command's answer arriving in the page.
  async function commandInSecondSession() {
    const id = await invoke('terminal_create', { cols: 80, rows: 24 });
    let output = '';
    let resolveSeen = () => {};
    const stop = await window.__BRIMVALE__.event.listen('terminal-output', ({ payload }) => {
      if (!payload || payload.id !== id || typeof payload.data !== 'string') return;
      output = (output + payload.data).slice(-4096);
      resolveSeen();
    });
    const seen = (text) => new Promise((resolve) => {
      resolveSeen = () => { if (output.includes(text)) resolve(performance.now()); };
      resolveSeen();
    });
    try {
      // Its prompt first: the shell reads what comes after.
      await Promise.race([seen('$'), sleep(5000)]);
      const command = 'echo "SECOND""-ANSWER"';
      const answered = seen('SECOND-ANSWER');
      const started = performance.now();
      for (const key of `${command}\r`) await invoke('terminal_write', { id, data: key });
      return { ms: (await answered) - started, keys: command.length + 1 };
    } finally {
      stop();
      await invoke('terminal_destroy', { id }).catch(() => {});
    }
  }

  // Opens `route` and waits until `ready` matches there.
  async function openTab(route, ready) {
    window.postMessage({ type: 'brimvale:navigate', tab: route }, location.origin);
    return until(() => app().querySelector(ready), `${ready} on the ${route} tab`);
  }

  // The test types `count` keys into the input of another tab (the chat's
  // composer) once `step:ready` is reported; answers their latencies.
  async function keysElsewhere(step, count) {
    const input = app().querySelector('.chat-composer__input');
    input.focus();
    await frames();
    const latencies = keyLatencies(input, count);
    const probe = taskGapProbe();
    await report(`${step}:ready`);
    const figures = await within(latencies, 120000, `the ${count} keys`).catch(() => null);
    const gaps = probe();
    input.value = '';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return { keys: figures, ...gaps };
  }

  // Waits for `marker` in the session's output as it arrives (a hidden page
  // paints nothing, so the screen cannot tell).
  function outputMarker(sessionId, marker) {
    let tail = '';
    let resolveSeen;
    const seen = new Promise((resolve) => { resolveSeen = resolve; });
    const listening = window.__BRIMVALE__.event.listen('terminal-output', ({ payload }) => {
      if (!payload || payload.id !== sessionId || typeof payload.data !== 'string') return;
      tail = (tail + payload.data).slice(-(marker.length + 64));
      if (tail.includes(marker)) resolveSeen(performance.now());
    });
    return { seen, listening };
  }

  // Counts each of `needles` in the session's output from now on, as it arrives.
  function outputCounts(sessionId, needles) {
    const counts = Object.fromEntries(needles.map((needle) => [needle, 0]));
    // Shorter than any needle: a match never lies wholly in it, so none is counted twice.
    const keep = Math.min(...needles.map((needle) => needle.length)) - 1;
    let tail = '';
    const listening = window.__BRIMVALE__.event.listen('terminal-output', ({ payload }) => {
      if (!payload || payload.id !== sessionId || typeof payload.data !== 'string') return;
      const text = tail + payload.data;
      for (const needle of needles) {
        for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + 1)) counts[needle] += 1;
      }
      tail = text.slice(text.length - keep);
    });
    return { counts, listening };
  }

  async function driveTerminalInput(parts) {
    await until(terminalReady, 'a connected terminal with the keyboard focus');
    const sessionId = sessionStorage.getItem('brimvale-terminal-session-id');
    if (parts.paste) {
      const { lines } = parts.paste;
      await typeCommand(sessionId, `head -n ${lines} > ~/pasted.txt; echo "PASTE""-DONE-$(wc -l < ~/pasted.txt)"`);
      await until(() => terminalRows().some((row) => row.includes('PASTE""-DONE')), 'the paste command');
      const started = performance.now();
      pasteIntoTerminal(pastedLines(lines));
      const shown = await until(() => rowStarting('PASTE-DONE-'), 'the pasted lines in the shell', 600000);
      await report('paste:done', { ms: performance.now() - started, lines: Number(shown.slice('PASTE-DONE-'.length)) });
    }
    if (parts.interrupt) {
      await typeCommand(sessionId, `bash -c 'trap "echo INT" INT; cat > ~/cut.txt; echo "CUT""-END"'`);
      await until(() => terminalRows().some((row) => row.includes('CUT""-END')), 'the cut command');
      // Watched in the output, not on the screen: the shell then runs what of
      // the paste was already in the terminal, which can scroll the line away.
      const end = outputMarker(sessionId, 'CUT-END');
      await end.listening;
      pasteIntoTerminal(pastedLines(parts.interrupt.lines));
      await until(() => terminalRows().some((row) => /^\d{7} pasted/.test(row)), 'the paste on screen', 60000);
      const pressed = keyMoment('c', true);
      await report('interrupt:pasting');
      const keyAt = await within(pressed, 30000, 'the Ctrl-C key');
      const endAt = await within(end.seen, 50000, 'the end of the cut command');
      (await end.listening)();
      const ms = endAt - keyAt;
      const notice = document.querySelector('.terminal-status__notice');
      await typeCommand(sessionId, 'echo "CUT""-LINES-$(wc -l < ~/cut.txt)"');
      const counted = await until(() => rowStarting('CUT-LINES-'), 'the lines cat got');
      await report('interrupt:done', { ms, lines: Number(counted.slice('CUT-LINES-'.length)), notice: notice ? notice.textContent : null });
    }
    if (parts.early) {
      // The command's end is stamped by the shell itself, so the bench times
      // it from the key without the page's rendering in between.
      for (const megabytes of parts.early.megabytes) {
        // The trap lets the script go on when cat is interrupted.
        await typeCommand(sessionId, `rm -f ~/cat-ended.txt; bash -c 'trap : INT; cat; date +%s%3N > ~/cat-ended.txt; echo "EARLY""-END-${megabytes}"'`);
        // The command wraps on a narrow screen.
        await until(() => terminalRows().join('').includes(`EARLY""-END-${megabytes}`), 'the early cut command');
        await report(`early:${megabytes}:ready`);
        const pastedAt = Date.now();
        pasteIntoTerminal(pastedLines(megabytes * 10000));
        // After "^C" on the same row; the command's own line holds it split.
        await until(() => terminalRows().some((row) => row.includes(`EARLY-END-${megabytes}`)), 'the end of cat', 600000);
        await report(`early:${megabytes}:done`, { pastedAt });
      }
    }
    if (parts.clipboard) {
      for (let run = 1; run <= parts.clipboard.runs; run += 1) {
        await typeCommand(sessionId, `rm -f ~/cat-ended.txt; bash -c 'trap : INT; cat > ~/clipboard-got.txt; date +%s%3N > ~/cat-ended.txt; echo "CLIP""-END-${run}"'`);
        await until(() => terminalRows().join('').includes(`CLIP""-END-${run}`), 'the clipboard command');
        const probe = taskGapProbe();
        const box = document.getElementById('terminal-container').getBoundingClientRect();
        await report(`clipboard:${run}:ready`, { terminalBox: { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) } });
        await until(() => terminalRows().some((row) => row.includes(`CLIP-END-${run}`)), 'the end of cat', 600000);
        await report(`clipboard:${run}:done`, probe());
      }
    }
    if (parts.busyLoop) {
      // The loop reads nothing: the paste fills its terminal and the write
      // stops there. The trap's exit status tells its end by the interrupt.
      await typeCommand(sessionId, `bash -c 'trap "exit 3" INT; while :; do :; done'; echo "LOOP""-END-$?"`);
      await until(() => terminalRows().join('').includes('LOOP""-END'), 'the busy loop command');
      pasteIntoTerminal(pastedLines(parts.busyLoop.megabytes * 10000));
      await until(() => terminalRows().some((row) => /^\d{7} pasted/.test(row)), 'the paste on screen', 60000);
      const pressed = keyMoment('c', true);
      await report('busyLoop:pasting');
      const keyAt = await within(pressed, 30000, 'the Ctrl-C key');
      const ended = await until(() => rowStarting('LOOP-END-'), 'the end of the busy loop', 30000);
      const ms = performance.now() - keyAt;
      await typeCommand(sessionId, 'echo "AFTER""-LOOP"');
      await until(() => rowStarting('AFTER-LOOP'), 'the shell after the loop');
      await report('busyLoop:done', { ms, ended, notFound: terminalRows().some((row) => row.includes('not found')) });
    }
    if (parts.afterInterrupt) {
      // The trap keeps the loop reading after Ctrl-C: keys typed after the
      // key reach it, as they reach a shell's prompt.
      await typeCommand(sessionId, `bash -c 'trap "echo INT""-SEEN" INT; while :; do read -r line; s=$?; [ $s = 1 ] && break; [ $s = 0 ] && echo "GOT-$line"; done'; echo "LOOP""-OVER"`);
      await until(() => terminalRows().join('').includes('LOOP""-OVER'), 'the reading loop command');
      const seen = outputCounts(sessionId, ['INT-SEEN', '\nGOT-AFTER-KEYS\r']);
      await seen.listening;
      pasteIntoTerminal(pastedLines(parts.afterInterrupt.megabytes * 10000));
      await until(() => terminalRows().some((row) => /^GOT-\d{7} pasted/.test(row)), 'the paste on screen', 60000);
      await report('afterInterrupt:pasting');
      await until(() => seen.counts['\nGOT-AFTER-KEYS\r'] > 0, 'the typed line', 30000).catch(() => {});
      await invoke('terminal_write', { id: sessionId, data: '\x04' });
      await until(() => rowStarting('LOOP-OVER'), 'the end of the loop');
      (await seen.listening)();
      await report('afterInterrupt:done', {
        interrupts: seen.counts['INT-SEEN'],
        afterKeys: seen.counts['\nGOT-AFTER-KEYS\r'],
        notFound: terminalRows().some((row) => row.includes('not found')),
      });
    }
    if (parts.shellOnly) {
      const jobControl = parts.shellOnly.jobControl === false ? 'set +m; ' : '';
      await typeCommand(sessionId, `${jobControl}cat > ~/shell-only.txt; echo "SHELL""-ONLY-$(wc -c < ~/shell-only.txt)"`);
      await until(() => terminalRows().join('').includes('SHELL""-ONLY'), 'the cat command');
      // With cat running: away from the tab and back (a re-attach), then "重启".
      await openTab('chat', '.chat-composer__input');
      await openTab('terminal', '#terminal-container');
      await until(terminalReady, 'the terminal re-attached');
      [...app().querySelectorAll('.terminal-toolbar__button')].find((button) => button.textContent.trim() === '重启').click();
      // What must not happen has no signal to wait for: the nudge goes 50 ms
      // after the re-attach, the clear at once; give both ample time.
      await sleep(1000);
      await invoke('terminal_write', { id: sessionId, data: 'end\r\x04' });
      const counted = await until(() => rowStarting('SHELL-ONLY-'), 'the end of cat');
      await report('shellOnly:done', { bytes: Number(counted.slice('SHELL-ONLY-'.length)) });
    }
    if (parts.typedRefusal) {
      const refusalShown = () => terminalRows().some((row) => row.includes('桌面版不支持该命令'));
      await typeCommand(sessionId, 'cat > ~/program-got.txt; echo "PROGRAM""-GOT"');
      await until(() => terminalRows().join('').includes('PROGRAM""-GOT'), 'the cat command');
      await until(terminalReady, 'the keyboard focus in the terminal');
      await report('typedRefusal:program');
      await until(() => rowStarting('PROGRAM-GOT'), 'the end of cat');
      await report('typedRefusal:prompt', { refusedInProgram: refusalShown() });
      const refusedAtPrompt = await until(refusalShown, 'the refusal at the prompt').then(() => true, () => false);
      await typeCommand(sessionId, 'echo "PROMPT""-AFTER"');
      await until(() => rowStarting('PROMPT-AFTER'), 'the shell after the refusal');
      await report('typedRefusal:done', { refusedAtPrompt });
    }
    if (parts.refusedInPaste) {
      await typeCommand(sessionId, 'rm -f ~/ran.txt; echo "RAN""-READY"');
      await until(() => rowStarting('RAN-READY'), 'the cleared file');
      const appends = (letters) => letters.map((letter) => `echo ${letter} >> ~/ran.txt`);
      pasteIntoTerminal([...appends(['A', 'B']), 'brimvale update', ...appends(['C']), ''].join('\n'));
      await until(() => terminalRows().some((row) => row.includes('桌面版不支持该命令')), 'the refusal');
      // The paste's last line has reached the shell (the Enter must not
      // overtake it); a shell in bracketed-paste mode runs the pasted lines
      // at the Enter.
      await until(() => terminalRows().some((row) => row.endsWith('echo C >> ~/ran.txt')), 'the pasted lines in the shell');
      await invoke('terminal_write', { id: sessionId, data: '\r' });
      await typeCommand(sessionId, 'echo "RAN""-$(paste -sd, ~/ran.txt)-END"');
      const ran = await until(() => terminalRows().find((row) => /^RAN-.*-END$/.test(row)), 'the lines the shell ran');
      await report('refused:done', { ran: ran.slice('RAN-'.length, -'-END'.length) });
    }
    if (parts.hiddenTimers) {
      const before = document.visibilityState;
      await report('timers:ready');
      await until(() => document.visibilityState === 'hidden', 'the page to be hidden', 10000).catch(() => {});
      const started = performance.now();
      for (let timer = 0; timer < 30; timer += 1) await new Promise((resolve) => setTimeout(resolve, 0));
      await report('timers:done', { ms: performance.now() - started, visibility: [before, document.visibilityState] });
    }
    if (parts.flood) {
      for (const shown of ['shown', 'hidden']) {
        await report(`flood:${shown}:ready`);
        if (shown === 'hidden') await until(() => document.visibilityState === 'hidden', 'the page to be hidden', 10000).catch(() => {});
        const marker = outputMarker(sessionId, `FLOOD-END-${shown}`);
        await marker.listening;
        const probe = taskGapProbe();
        const started = performance.now();
        await typeCommand(sessionId, `yes | head -c ${parts.flood.bytes}; echo "FLOOD""-END-${shown}"`);
        const seenAt = await marker.seen;
        const lag = probe();
        (await marker.listening)();
        await report(`flood:${shown}:done`, { ms: seenAt - started, visibility: document.visibilityState, ...lag });
      }
    }
    if (parts.echo) {
      const marker = outputMarker(sessionId, 'y\r\ny\r\n'.repeat(1000));
      await marker.listening;
      await typeCommand(sessionId, 'yes | head -c 4000000000 & read -rsn1 k; kill $! 2>/dev/null; wait; echo "KEY""-$k"');
      await within(marker.seen, 60000, 'the flood');
      (await marker.listening)();
      // The flood has filled every buffer on its way by now.
      await sleep(1000);
      const probe = taskGapProbe();
      const second = parts.echo.secondSession ? await commandInSecondSession() : null;
      const pressed = keyMoment('q', false);
      await report('echo:flooding');
      const keyAt = await within(pressed, 30000, 'the key');
      await until(() => terminalRows().includes('KEY-q'), 'the answer to the key', 600000);
      await report('echo:done', { ms: performance.now() - keyAt, second, ...probe() });
    }
    if (parts.elsewhere) {
      const { keys } = parts.elsewhere;
      // The same keys with the terminal idle, then flooding behind the tab
      // (the flood started through the session: the terminal's emulator
      // keeps taking its output while another tab is shown).
      await openTab('chat', '.chat-composer__input');
      const idle = await keysElsewhere('elsewhere:idle', keys);
      await report('elsewhere:idle:done', idle);
      const marker = outputMarker(sessionId, 'y\r\ny\r\n'.repeat(1000));
      await marker.listening;
      await typeCommand(sessionId, 'yes | head -c 4000000000 & read -rsn1 k; kill $! 2>/dev/null; wait; echo "ELSE""WHERE-END"');
      await within(marker.seen, 60000, 'the flood behind the chat tab');
      (await marker.listening)();
      await sleep(1000);
      const flooding = await keysElsewhere('elsewhere:flood', keys);
      const ended = outputMarker(sessionId, 'ELSEWHERE-END');
      await ended.listening;
      await invoke('terminal_write', { id: sessionId, data: 'x' });
      await within(ended.seen, 600000, 'the end of the flood behind the chat tab');
      (await ended.listening)();
      await openTab('terminal', '#terminal-container');
      await report('elsewhere:flood:done', flooding);
    }
  }

  // The approval overlay as the window shows it: whether it holds the focus,
  // whether the points near the window's corners and middle belong to it, and
  // the card's box and colours.
  function overlayState() {
    const card = document.querySelector('.approval-card');
    if (!card) return null;
    const box = card.getBoundingClientRect();
    const points = [[5, 5], [innerWidth / 2, 20], [innerWidth / 2, innerHeight / 2], [innerWidth - 5, innerHeight - 5]];
    return {
      focusInCard: card.contains(document.activeElement),
      covered: points.map(([x, y]) => Boolean(document.elementFromPoint(x, y) && document.elementFromPoint(x, y).closest('.approval-overlay'))),
      card: { top: box.top, bottom: box.bottom, left: box.left, right: box.right, title: card.querySelector('h2').textContent,
        background: getComputedStyle(card).backgroundColor, viewportHeight: innerHeight, viewportWidth: innerWidth },
      theme: document.documentElement.dataset.themeMode,
    };
  }

  // Clicks the top bar's button of a colour mode and waits until the page
  // shows it and has painted since.
  async function switchColourMode(mode) {
    document.querySelector(`.theme-mode-switch [data-mode="${mode}"]`).click();
    await until(() => document.documentElement.dataset.themeMode === mode, `the ${mode} mode`);
    await within(frames(), 10000, `a painted frame in ${mode} mode`);
  }

  async function deny(title) {
    const card = await until(() => document.querySelector('.approval-card'), 'the approval overlay');
    if (card.querySelector('h2').textContent !== title) throw new Error(`the overlay shows "${card.querySelector('h2').textContent}", not "${title}"`);
    card.querySelector('[data-decision="deny"]').click();
    await until(() => {
      const shown = document.querySelector('.approval-card h2');
      return !shown || shown.textContent !== title;
    }, `the answer to "${title}"`);
  }

  async function overlayAndColourModes() {
    const first = await until(overlayState, 'the approval overlay');
    await until(() => overlayState().focusInCard, 'the focus in the approval overlay');
    await frames();
    const shownIn = document.documentElement.dataset.themeMode;
    const other = shownIn === 'light' ? 'dark' : 'light';
    await report('approval:shown', { overlay: overlayState() });
    await report('approval:tabbed', { overlay: overlayState() });
    await deny(first.card.title);
    const second = await until(overlayState, 'the second approval');
    await switchColourMode(other);
    await report('approval:switched', { overlay: overlayState() });
    await deny(second.card.title);
    await until(() => !document.querySelector('.approval-overlay'), 'the overlay to go');
    for (const [step, mode] of [['theme:back', shownIn], ['theme:again', other]]) {
      await switchColourMode(mode);
      await report(step, { background: getComputedStyle(document.body).backgroundColor, theme: mode });
    }
    await report('palette:ready');
    await until(() => document.querySelector('.palette'), 'the palette');
    await frames();
    await report('palette:moved', { palette: paletteState() });
  }

  // The palette's selection: whether it lies inside the list's visible box,
  // and its background beside an unselected entry's.
  function paletteState() {
    const list = document.querySelector('.palette__list').getBoundingClientRect();
    const selected = document.querySelector('.palette__entry--selected');
    const other = document.querySelector('.palette__entry:not(.palette__entry--selected)');
    const box = selected ? selected.getBoundingClientRect() : null;
    return {
      focusInPalette: document.querySelector('.palette').contains(document.activeElement),
      selected: selected ? selected.querySelector('.palette__label').textContent : null,
      inView: box !== null && box.top >= list.top - 0.5 && box.bottom <= list.bottom + 0.5,
      selectedBackground: selected ? getComputedStyle(selected).backgroundColor : null,
      otherBackground: other ? getComputedStyle(other).backgroundColor : null,
    };
  }

  // The update card lives in the settings panel's shadow root.
  const updateCard = () => {
    const panel = document.querySelector('brimvale-system-settings');
    return panel && panel.shadowRoot ? panel.shadowRoot.querySelector('.update-view') : null;
  };
  const onCard = (selector) => () => {
    const card = updateCard();
    const error = card && card.querySelector('.update-error');
    if (error) throw new Error(`the update card says: ${error.textContent.trim()}`);
    return card && card.querySelector(selector);
  };

  async function updateThroughTheCard(version) {
    window.postMessage({ type: 'brimvale:navigate', tab: 'system-settings' }, location.origin);
    (await until(onCard('.update-check-btn:not([disabled])'), 'the update card')).click();
    const offered = await until(onCard('.update-download-btn'), `the offer of v${version}`);
    const message = updateCard().querySelector('.update-message').textContent;
    if (!message.includes(`v${version}`)) throw new Error(`the card offers another version: ${message}`);
    offered.click();
    await until(onCard('.update-restart-btn'), 'the downloaded update', 120000);
    await report('update:downloaded', { message: updateCard().querySelector('.update-message').textContent.trim() });
    updateCard().querySelector('.update-restart-btn').click();
    await until(onCard('.update-restart-btn[disabled]'), 'the restart to begin');
    // The client ends here; it is still running only when the install failed.
    await until(onCard('.update-restart-btn:not([disabled])'), 'the end of the client', 120000);
    throw new Error('the client kept running after the restart into the update');
  }

  window.addEventListener('load', () => {
    run().catch((error) => {
      errors.push(`driver: ${error}`);
      report('failed').catch(() => {});
    });
  });
})();
