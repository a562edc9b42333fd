// The terminal tab in Chromium, its application connected to the stand-in
// gateway, the fake bridge with a fake shell behind its terminal commands:
// refused command lines, keys typed while a line end is held, a new session
// after the shell's exit, and re-attaching after a tab switch or a reload.
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { FakeDesktopBridge } from '../support/desktop/fake-bridge';
import { attachFakeBridge, browserSuite, readStorage, type ControlUiPage } from './harness';
import { startStandInGateway } from './stand-in-gateway';
import { FakeTerminalShell, PROMPT, screenText, type ShellHistory } from './terminal-harness';

const TOKEN = 'terminal-token';
const REFUSAL = '⚠ 桌面版不支持该命令，请通过应用内操作。';

const { open } = browserSuite(() => startStandInGateway({ token: TOKEN }));

interface TerminalPage extends ControlUiPage {
  shell: FakeTerminalShell;
  bridge: FakeDesktopBridge;
}

let opened: TerminalPage | null = null;
afterEach(async () => {
  if (opened) expect([opened.violations, opened.pageErrors.map(String)]).toEqual([[], []]);
  await opened?.close();
  opened = null;
});

// The terminal tab of the application, connected to the stand-in gateway,
// with a fake shell behind the bridge; open once the shell's prompt shows.
async function openTerminal({ fakeClock = false, history = (() => []) as ShellHistory } = {}): Promise<TerminalPage> {
  const bridge = new FakeDesktopBridge();
  const shell = new FakeTerminalShell(bridge, history);
  const ui = await open(`/terminal#token=${TOKEN}`, {
    beforeLoad: async (page) => {
      await attachFakeBridge(page, bridge);
      if (fakeClock) await page.clock.install();
    },
  });
  opened = { ...ui, shell, bridge };
  await untilScreenShows(opened, PROMPT.trim());
  // From here on time moves only when the test says so.
  if (fakeClock) await ui.page.clock.pauseAt(await ui.page.evaluate(() => Date.now() + 1000));
  return opened;
}

// Waits, without moving a paused clock, until the shell received exactly
// `input` and its answer has reached the page: a hidden echo cannot time out
// before it arrives.
async function untilShellHasWith({ shell }: TerminalPage, input: string) {
  await expect.poll(() => shell.received('term-1')).toBe(input);
  await shell.flushed();
}

// The fake clock drives frames too: let it run while waiting.
async function untilScreenShows({ page, shell }: TerminalPage, text: string | RegExp, fakeClock = false) {
  const wanted = typeof text === 'string' ? new RegExp(text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')) : text;
  await expect.poll(async () => {
    await shell.flushed();
    if (fakeClock) await page.clock.runFor(50);
    return screenText(page);
  }).toMatch(wanted);
}

// Puts `text` on the browser's clipboard and pastes it with Shift+Insert.
async function pasteFromClipboard(page: Page, text: string) {
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.evaluate((copied) => navigator.clipboard.writeText(copied), text);
  await page.keyboard.press('Shift+Insert');
}

const terminalSessionStored = async (page: Page) => (await readStorage(page, 'sessionStorage'))['brimvale-terminal-session-id'];
const statusText = (page: Page) => page.locator('#terminal-status-text').textContent();

describe('the terminal view', () => {
  it.each([
    { name: 'a typed update', keys: 'brimvale update' },
    { name: 'an uninstall in capitals', keys: 'BRIMVALE UNINSTALL' },
    { name: 'a global npm install with a tag', keys: 'npm i -g brimvale@latest' },
  ])('refuses $name: the warning shows, the shell gets Ctrl-C, its "^C" echo is hidden', async ({ keys }) => {
    const terminal = await openTerminal({ fakeClock: true });
    const { page } = terminal;
    await page.keyboard.type(keys);
    await page.keyboard.press('Enter');
    await untilShellHasWith(terminal, `${keys}\x03`);
    // The shell's fresh prompt after the Ctrl-C ends the screen, without "^C".
    await untilScreenShows(terminal, /⚠ 桌面版不支持该命令，请通过应用内操作。\n(\S*\n)*PS C:\\Users\\me>$/, true);
    expect(await screenText(page)).not.toContain('^C');
  });

  // The wrapped one breaks its row inside "brimvale up|date": only the rows
  // above the cursor's, read with it, show the command whole.
  it.each([
    { name: 'on the cursor line', recalled: () => 'brimvale update' },
    { name: 'across a wrapped row', recalled: (cols: number) => `echo ${'x'.repeat(cols - PROMPT.length - 'brimvale up'.length - 8)} ; brimvale update` },
  ])('refuses an update recalled from the history once it shows $name', async ({ recalled }) => {
    let line = '';
    const terminal = await openTerminal({ fakeClock: true, history: (cols) => [(line = recalled(cols))] });
    const { page } = terminal;
    await page.keyboard.press('ArrowUp');
    await expect.poll(async () => {
      await page.clock.runFor(50);
      return (await screenText(page)).replace(/\n/g, '');
    }).toContain(`${PROMPT}${line}`);
    await page.keyboard.press('Enter');
    await page.clock.runFor(100);
    await untilShellHasWith(terminal, '\x1b[A\x03');
    await untilScreenShows(terminal, REFUSAL, true);
    expect(await screenText(page)).not.toContain('^C');
  });

  it('sends keys typed while a line end is held after it, in order', async () => {
    const terminal = await openTerminal({ fakeClock: true });
    const { page, shell } = terminal;
    await page.keyboard.type('brimvale status');
    // The line end is held only for a command the screen shows.
    await untilScreenShows(terminal, 'PS C:\\Users\\me> brimvale status', true);
    await page.keyboard.press('Enter');
    await page.keyboard.type('dir');
    await shell.flushed();
    expect(shell.received('term-1')).toBe('brimvale status');
    await page.clock.runFor(100);
    await expect.poll(() => shell.received('term-1')).toBe('brimvale status\rdir');
    await untilScreenShows(terminal, 'PS C:\\Users\\me> dir', true);
  });

  // A real paste's default would also insert the text into the emulator's
  // hidden text area, where it piles up (WebKitGTK spends seconds a megabyte
  // on it): the view takes the paste whole and leaves the area empty.
  it('takes a real clipboard paste once, leaving the emulator\'s text area empty', async () => {
    const terminal = await openTerminal();
    const { page, shell } = terminal;
    await pasteFromClipboard(page, 'echo 剪贴板 😀\necho two\n');
    await expect.poll(() => shell.received('term-1')).toBe('echo 剪贴板 😀\recho two\r');
    await untilScreenShows(terminal, 'two');
    expect(await page.locator('#terminal-container .xterm-helper-textarea').inputValue()).toBe('');
  });

  // Control characters in a paste would act as keys: a Ctrl-C ends the
  // program the paste was for and hands the rest to the shell, an escape
  // leaves an editor's insert mode. The paste keeps its text, tabs and line
  // ends.
  it('drops the control characters of a paste, keeping its text, tabs and line ends', async () => {
    const { page, shell } = await openTerminal();
    await pasteFromClipboard(page, 'cat\x03 a\tb\x1b:!x\x1b[201~\x7f\x04\x1a 剪贴板\r\nend\n');
    await expect.poll(() => shell.received('term-1')).toBe('cat a\tb:!x[201~ 剪贴板\rend\r');
  });

  it('starts a new session with the next key after the shell exits', async () => {
    const terminal = await openTerminal();
    const { page, shell, bridge } = terminal;
    expect(await statusText(page)).toBe('term-1');
    await page.keyboard.type('exit');
    await page.keyboard.press('Enter');
    await untilScreenShows(terminal, /\[进程已退出\]\n+会话已结束，按任意键重启/);
    await expect.poll(() => statusText(page)).toBe('已退出');
    expect(await terminalSessionStored(page)).toBeUndefined();
    await page.keyboard.press('x');
    await expect.poll(() => statusText(page)).toBe('term-2');
    expect(await terminalSessionStored(page)).toBe('term-2');
    expect(bridge.callsOf('terminal_create')).toHaveLength(2);
    expect(shell.received('term-2')).toBe('');
  });

  it('re-attaches to its session after a tab switch and after a reload, nudging a fresh prompt', async () => {
    const terminal = await openTerminal();
    const { page, shell, bridge } = terminal;
    await page.keyboard.type('echo one');
    await page.keyboard.press('Enter');
    await untilScreenShows(terminal, 'one');
    await page.locator('.nav-item[data-tab="overview"]').click();
    await expect.poll(() => page.locator('#terminal-container').count()).toBe(0);
    await page.locator('.nav-item[data-tab="terminal"]').click();
    await expect.poll(() => bridge.callsOf('terminal_resize').map((call) => call.id)).toEqual(['term-1']);
    await expect.poll(() => shell.received('term-1')).toBe('echo one\r\f');
    await untilScreenShows(terminal, 'PS C:\\Users\\me>');
    expect(await statusText(page)).toBe('term-1');
    await page.keyboard.type('echo two');
    await page.keyboard.press('Enter');
    await untilScreenShows(terminal, 'two');

    await page.reload();
    await expect.poll(() => bridge.callsOf('terminal_resize').map((call) => call.id)).toEqual(['term-1', 'term-1']);
    await expect.poll(() => shell.received('term-1')).toBe('echo one\r\fecho two\r\f');
    expect(bridge.callsOf('terminal_create')).toHaveLength(1);
    await expect.poll(() => statusText(page)).toBe('term-1');
  });
});
