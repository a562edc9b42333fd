// The controller with a fake emulator and a fake page: mounting, creation
// with early output, re-attaching and refitting, on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DESKTOP_INVOKE_UNAVAILABLE } from '../../desktop/bridge';
import { FakeDesktopBridge, deferred } from '../../../test/support/desktop/fake-bridge';
import { TERMINAL_SESSION_KEY } from '../../settings/storage-keys';
import { MemoryStorage } from '../../../test/support/memory-storage';
import type { TerminalEmulator, TerminalSize } from './emulator';
import { REFUSAL_LINE, STARTING_LINE, TERMINAL_TIMING, TerminalController, type ContainerSize, type TerminalHost } from './terminal-controller';
import { MAX_WRITE_LENGTH } from './write-queue';

class FakeEmulator implements TerminalEmulator {
  cols = 100;
  rows = 30;
  written = '';
  /** The length of each write. */
  writeLengths: number[] = [];
  fits = 0;
  focused = 0;
  clears = 0;
  /** What readCursorLine answers. */
  cursorLine = '';
  /** While set, written text waits for parse() before its write settles. */
  holdParsing = false;
  private unparsed: Array<() => void> = [];
  private inputHandler: (data: string) => void = () => {};
  private resizeHandler: (size: TerminalSize) => void = () => {};
  open() {}
  fit() {
    this.fits += 1;
  }
  focus() {
    this.focused += 1;
  }
  write(text: string) {
    this.written += text;
    this.writeLengths.push(text.length);
    if (!this.holdParsing) return Promise.resolve();
    return new Promise<void>((resolve) => this.unparsed.push(resolve));
  }
  parse() {
    for (const resolve of this.unparsed.splice(0)) resolve();
  }
  clear() {
    this.clears += 1;
  }
  readCursorLine() {
    return this.cursorLine;
  }
  onInput(handler: (data: string) => void) {
    this.inputHandler = handler;
  }
  onResize(handler: (size: TerminalSize) => void) {
    this.resizeHandler = handler;
  }
  dispose() {}
  type(...inputs: string[]) {
    for (const input of inputs) this.inputHandler(input);
  }
  resize(size: TerminalSize) {
    this.cols = size.cols;
    this.rows = size.rows;
    this.resizeHandler(size);
  }
}

class FakePage implements TerminalHost {
  frames = 0;
  /** The container has no size until this many frames have passed. */
  sizedAtFrame = 0;
  size: ContainerSize = { width: 800, height: 600 };
  storage = new MemoryStorage();
  emulators: FakeEmulator[] = [];
  fieldFocused = false;
  container = Object.assign(document.createElement('div'), { id: 'terminal-container' });
  private onSize: (size: ContainerSize) => void = () => {};
  nextFrame() {
    this.frames += 1;
    return Promise.resolve();
  }
  findContainer() {
    return this.container;
  }
  sizeOf() {
    return this.frames >= this.sizedAtFrame ? this.size : { width: 0, height: 0 };
  }
  observeSize(_container: HTMLElement, onSize: (size: ContainerSize) => void) {
    this.onSize = onSize;
    return () => {};
  }
  async createEmulator() {
    const emulator = new FakeEmulator();
    this.emulators.push(emulator);
    return emulator;
  }
  focusIsElsewhere() {
    return this.fieldFocused;
  }
  platformName = 'Linux x86_64';
  platform() {
    return this.platformName;
  }
  sessionStorage() {
    return this.storage as unknown as Storage;
  }
  resizeTo(size: ContainerSize) {
    this.size = size;
    this.onSize(size);
  }
}

let bridge: FakeDesktopBridge;
let page: FakePage;
let uninstall: () => void;
/** Who reads the fake session's input: its shell at the prompt unless a test starts a program. */
let foreground: 'shell' | 'program' = 'shell';
beforeEach(() => {
  foreground = 'shell';
  bridge = new FakeDesktopBridge();
  uninstall = bridge.install();
  page = new FakePage();
  document.body.append(page.container);
});
afterEach(() => {
  uninstall();
  page.container.remove();
  vi.useRealTimers();
});

// The native side's write: one with a target is written only while that one
// reads, and says so.
const takenBy = (args: Record<string, unknown>) => (args.onlyToShell ? 'shell' : args.onlyToProgram ? 'program' : null);
const nativeWrite = (args: Record<string, unknown>) => {
  const target = takenBy(args);
  return target ? { written: target === foreground } : null;
};

/** A controller mounted on session term-1, whose writes succeed. */
async function mountedTerminal() {
  bridge.reply('terminal_create', 'term-1').handle('terminal_write', nativeWrite).reply('terminal_resize', null);
  const controller = new TerminalController(page);
  await controller.mount(page.container);
  return { controller, emulator: page.emulators[0] };
}

// Writes are asynchronous even with the clock stopped: one real turn of the
// event loop lets every queued write reach the bridge.
// Taken before any test fakes the timers. A settle lets the zero-delay
// timers already set run first (a paste's next slice): Node runs timers and
// immediates in either order, depending on how long the loop's turn took.
const { setTimeout: realSetTimeout, setImmediate: realSetImmediate } = globalThis;
const settle = () => new Promise((resolve) => realSetTimeout(() => realSetImmediate(resolve), 0));

/** What reached session `id`: a write with a target only while that one read. */
const writesTo = (id: string) =>
  bridge
    .callsOf('terminal_write')
    .filter((call) => call.id === id && (takenBy(call) ?? foreground) === foreground)
    .map((call) => call.data);

describe('mounting', () => {
  it.each([
    { name: 'a container with a size mounts after the two frames of the render', sizedAtFrame: 0, frames: 2 },
    { name: 'an empty container is tested once per frame until it has a size', sizedAtFrame: 9, frames: 9 },
    { name: 'a container that stays empty is tested 50 times, then mounted anyway', sizedAtFrame: Infinity, frames: 2 + 49 },
  ])('$name', async ({ sizedAtFrame, frames }) => {
    bridge.reply('terminal_create', 'term-1');
    page.sizedAtFrame = sizedAtFrame;
    await new TerminalController(page).mountAfterRender();
    expect(page.frames).toBe(frames);
    expect(bridge.callsOf('terminal_create')).toEqual([{ cols: 100, rows: 30 }]);
  });

  it.each([
    { name: 'takes the focus again when nothing else has it', fieldFocused: false, focused: 1 },
    { name: 'leaves the focus with a field outside the terminal', fieldFocused: true, focused: 0 },
  ])('a render of the mounted terminal refits it and $name', async ({ fieldFocused, focused }) => {
    const { controller, emulator } = await mountedTerminal();
    const [fits, focusedAtMount] = [emulator.fits, emulator.focused];
    page.fieldFocused = fieldFocused;
    await controller.mountAfterRender();
    expect([emulator.fits - fits, emulator.focused - focusedAtMount, page.emulators.length]).toEqual([1, focused, 1]);
  });

  it('mounts the container shown again while the first mount was still building', async () => {
    bridge.reply('terminal_create', 'term-1').reply('terminal_resize', null).reply('terminal_write', null);
    const controller = new TerminalController(page);
    const first = controller.mount(page.container);
    const second = Object.assign(document.createElement('div'), { id: 'terminal-container' });
    document.body.append(second);
    await controller.mount(second);
    await first;
    expect(controller.container).toBe(second);
    expect(controller.sessionId).toBe('term-1');
    expect(bridge.commandsCalled()).toEqual(['terminal_create', 'terminal_resize']);
    second.remove();
  });
});

describe('creating a session', () => {
  it('listens first, keeps output of the new id that comes before the answer, and stores the id', async () => {
    const answer = deferred<string>();
    bridge.handle('terminal_create', () => answer.promise);
    const controller = new TerminalController(page);
    const mounted = controller.mount(page.container);
    await vi.waitFor(() => expect(bridge.callsOf('terminal_create')).toHaveLength(1));
    expect(bridge.listenerCount('terminal-output')).toBe(1);
    await bridge.emit('terminal-output', { id: 'term-7', data: 'Windows\x1b[?1049h ' });
    await bridge.emit('terminal-output', { id: 'term-6', data: 'not ours ' });
    await bridge.emit('terminal-output', { id: 'term-7', data: 'PS> ' });
    answer.resolve('term-7');
    await mounted;
    await bridge.emit('terminal-output', { id: 'term-7', data: 'dir' });
    expect(page.emulators[0].written).toBe('Windows PS> dir');
    expect(page.storage.getItem(TERMINAL_SESSION_KEY)).toBe('term-7');
    expect([controller.status, controller.lastCols, controller.lastRows]).toEqual(['connected', 100, 30]);
  });

  it('shows a failed creation in red and makes the next key try again', async () => {
    bridge.fail('terminal_create', '启动终端失败: no shell');
    const controller = new TerminalController(page);
    await controller.mount(page.container);
    expect(page.emulators[0].written).toContain('\x1b[31m创建终端失败: 启动终端失败: no shell');
    expect(controller.status).toBe('error');
    bridge.reply('terminal_create', 'term-2');
    page.emulators[0].type('x');
    await vi.waitFor(() => expect(controller.sessionId).toBe('term-2'));
    expect(bridge.callsOf('terminal_write')).toEqual([]);
  });

  it('outside the desktop client shows the missing bridge in red', async () => {
    uninstall();
    const controller = new TerminalController(page);
    await controller.mount(page.container);
    expect(page.emulators[0].written).toContain(`创建终端失败: ${DESKTOP_INVOKE_UNAVAILABLE}`);
    expect(controller.status).toBe('error');
  });
});

// The client reads a session's output only while the page keeps up: each
// "terminal-output" is answered once the emulator has taken the chunk in.
describe('answering output events', () => {
  /** Whether everything sent so far is answered, without waiting for it. */
  async function answeredYet(): Promise<boolean> {
    let answered = false;
    void bridge.answered().then(() => {
      answered = true;
    });
    await settle();
    return answered;
  }

  it.each([
    { name: 'a chunk of the session once the emulator has parsed it', id: 'term-1', answeredBeforeParse: false },
    { name: 'a chunk of another session at once', id: 'term-9', answeredBeforeParse: true },
  ])('answers $name', async ({ id, answeredBeforeParse }) => {
    const { emulator } = await mountedTerminal();
    emulator.holdParsing = true;
    await bridge.emit('terminal-output', { id, data: 'flood' });
    expect(await answeredYet()).toBe(answeredBeforeParse);
    emulator.parse();
    expect(await answeredYet()).toBe(true);
  });

  it('hands a large chunk to the emulator in pieces, and answers it once the last is parsed', async () => {
    const { emulator } = await mountedTerminal();
    emulator.holdParsing = true;
    const chunk = Array.from({ length: 1 << 16 }, (_, index) => `${index % 10}😀\r\n`).join('');
    await bridge.emit('terminal-output', { id: 'term-1', data: chunk });
    expect(emulator.written).toBe(chunk);
    expect(Math.max(...emulator.writeLengths)).toBeLessThanOrEqual(16 * 1024);
    expect(await answeredYet()).toBe(false);
    emulator.parse();
    expect(await answeredYet()).toBe(true);
  });

  it('answers output that came before the create answer once it is written, and the others at once', async () => {
    const answer = deferred<string>();
    bridge.handle('terminal_create', () => answer.promise);
    const controller = new TerminalController(page);
    const mounted = controller.mount(page.container);
    await vi.waitFor(() => expect(bridge.callsOf('terminal_create')).toHaveLength(1));
    page.emulators[0].holdParsing = true;
    await bridge.emit('terminal-output', { id: 'term-7', data: 'early ' });
    expect(await answeredYet()).toBe(false);
    answer.resolve('term-7');
    await mounted;
    expect([page.emulators[0].written, await answeredYet()]).toEqual(['early ', false]);
    page.emulators[0].parse();
    expect(await answeredYet()).toBe(true);
  });

  it('answers the early output of a failed creation at once', async () => {
    const answer = deferred<string>();
    bridge.handle('terminal_create', () => answer.promise);
    const mounted = new TerminalController(page).mount(page.container);
    await vi.waitFor(() => expect(bridge.callsOf('terminal_create')).toHaveLength(1));
    await bridge.emit('terminal-output', { id: 'term-7', data: 'early ' });
    answer.reject('启动终端失败: no shell');
    await mounted;
    expect(await answeredYet()).toBe(true);
  });
});

describe('re-attaching', () => {
  it.each([
    { platform: 'Win32', nudge: '\r' },
    { platform: 'Linux x86_64', nudge: '\f' },
  ])('on $platform nudges the shell for a fresh prompt, never a program running in the foreground', async ({ platform, nudge }) => {
    page.platformName = platform;
    page.storage.setItem(TERMINAL_SESSION_KEY, 'term-3');
    bridge.reply('terminal_resize', null).reply('terminal_write', null);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const controller = new TerminalController(page);
    await controller.mount(page.container);
    await vi.advanceTimersByTimeAsync(TERMINAL_TIMING.nudgeDelayMs);
    await settle();
    expect(bridge.callsOf('terminal_write')).toEqual([{ id: 'term-3', data: nudge, onlyToShell: true }]);
  });

  it('forgets a stored session the native side no longer knows and creates a new one', async () => {
    page.storage.setItem(TERMINAL_SESSION_KEY, 'term-3');
    bridge.fail('terminal_resize', '终端会话 term-3 不存在').reply('terminal_create', 'term-4');
    const controller = new TerminalController(page);
    await controller.mount(page.container);
    expect(bridge.commandsCalled()).toEqual(['terminal_resize', 'terminal_create']);
    expect(page.storage.getItem(TERMINAL_SESSION_KEY)).toBe('term-4');
    expect(bridge.listenerCount('terminal-output')).toBe(1);
  });
});

describe('refitting to the container', () => {
  it.each([
    { name: 'a growth of 39 px both ways is ignored', to: { width: 839, height: 639 }, fits: 0 },
    { name: 'a growth of 40 px one way refits after 300 ms', to: { width: 840, height: 600 }, fits: 1 },
    { name: 'a shrink of 40 px refits', to: { width: 800, height: 560 }, fits: 1 },
    { name: 'a container collapsed to nothing is ignored', to: { width: 0, height: 0 }, fits: 0 },
  ])('$name', async ({ to, fits }) => {
    const { emulator } = await mountedTerminal();
    const fitsAtMount = emulator.fits;
    vi.useFakeTimers();
    page.resizeTo(to);
    vi.advanceTimersByTime(TERMINAL_TIMING.resizeDebounceMs - 1);
    expect(emulator.fits - fitsAtMount).toBe(0);
    vi.advanceTimersByTime(1);
    expect(emulator.fits - fitsAtMount).toBe(fits);
  });

  it('debounces a burst and ignores the container for a second after a fit', async () => {
    const { emulator } = await mountedTerminal();
    const fitsAtMount = emulator.fits;
    vi.useFakeTimers();
    page.resizeTo({ width: 900, height: 600 });
    vi.advanceTimersByTime(200);
    page.resizeTo({ width: 1000, height: 600 });
    vi.advanceTimersByTime(TERMINAL_TIMING.resizeDebounceMs);
    expect(emulator.fits - fitsAtMount).toBe(1);
    page.resizeTo({ width: 1200, height: 600 });
    vi.advanceTimersByTime(TERMINAL_TIMING.fitQuietMs);
    expect(emulator.fits - fitsAtMount).toBe(1);
    page.resizeTo({ width: 1300, height: 600 });
    vi.advanceTimersByTime(TERMINAL_TIMING.resizeDebounceMs);
    expect(emulator.fits - fitsAtMount).toBe(2);
  });
});

describe('a mount while a key after an exit is creating a session', () => {
  it('waits for the creation and shows the new session in the new container', async () => {
    const { controller, emulator } = await mountedTerminal();
    await bridge.emit('terminal-exit', { id: 'term-1' });
    const answer = deferred<string>();
    bridge.handle('terminal_create', () => answer.promise);
    emulator.type('x');
    const shownAgain = Object.assign(document.createElement('div'), { id: 'terminal-container' });
    document.body.append(shownAgain);
    const mounted = controller.mount(shownAgain);
    answer.resolve('term-2');
    await mounted;
    await bridge.emit('terminal-output', { id: 'term-2', data: 'PS> ' });
    expect(page.emulators[1].written).toContain('PS> ');
    expect([bridge.callsOf('terminal_create').length, bridge.callsOf('terminal_resize').at(-1)?.id]).toEqual([2, 'term-2']);
    shownAgain.remove();
  });
});


describe('a line end at the prompt', () => {
  it.each([
    { name: 'a line without the product word goes at once', typed: 'dir', screen: 'PS> dir', during: [], atOnce: ['\r'], later: [] },
    { name: 'an Enter on an empty prompt goes at once', typed: '', screen: 'PS> ', during: [], atOnce: ['\r'], later: [] },
    { name: 'a typed refused line is answered with Ctrl-C', typed: 'brimvale update', screen: 'PS> brimvale update', during: [], atOnce: ['\x03'], later: [] },
    { name: 'a line naming the product waits 100 ms', typed: 'brimvale status', screen: 'PS> brimvale status', during: [], atOnce: [], later: ['\r'] },
    { name: 'keys typed during the hold follow the line end in order', typed: 'brimvale status', screen: 'PS> brimvale status', during: ['d', 'i', '\r'], atOnce: [], later: ['\r', 'd', 'i', '\r'] },
    { name: 'a refused line recalled from the history is refused after the hold', typed: '', screen: 'PS> brimvale update', during: ['x'], atOnce: [], later: ['\x03', 'x'] },
  ])('$name', async ({ typed, screen, during, atOnce, later }) => {
    const { emulator } = await mountedTerminal();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    if (typed) emulator.type(typed);
    emulator.cursorLine = screen;
    emulator.type('\r', ...during);
    await settle();
    // Keys queued behind a write go out together: the order is what counts.
    const sent = () => writesTo('term-1').join('');
    expect(sent()).toBe([typed, ...atOnce].join(''));
    await vi.advanceTimersByTimeAsync(TERMINAL_TIMING.holdMs);
    await settle();
    expect(sent()).toBe([typed, ...atOnce, ...later].join(''));
    expect(emulator.written.includes(REFUSAL_LINE)).toBe([...atOnce, ...later].includes('\x03'));
  });

  // A later line of a paste reaches the shell whole or not at all: a refused
  // one needs no Ctrl-C (which would flush the lines before it that the
  // shell has not read yet, and stop what they run), and none waits for a
  // look at the screen, whatever the cursor line shows.
  it.each([
    { name: 'a refused line first in a paste is refused, the line after it goes', paste: 'brimvale update\rdir\r', sent: '\x03dir\r', refused: true },
    { name: 'a refused line after others is left out, the lines around it go', paste: 'dir\rls\rbrimvale update\rpwd\r', sent: 'dir\rls\rpwd\r', refused: true },
    { name: 'a refused global install pasted with CR LF is left out', paste: 'cd /tmp\r\nnpm i -g brimvale\r\n', sent: 'cd /tmp\r\n', refused: true },
    { name: 'a refused line after typed text is refused with Ctrl-C', typed: 'echo ', paste: 'brimvale update\rdir\r', sent: 'echo \x03dir\r', refused: true },
    { name: 'a refused line recalled by Ctrl-P in a paste is refused after the hold', paste: 'dir\r\x10\r', screen: 'PS> brimvale update', sent: 'dir\r\x03', refused: true },
    { name: 'an unfinished last line is typed', paste: 'dir\rbrimvale upd', sent: 'dir\rbrimvale upd', refused: false },
    // The Ctrl-C ends the shell's bracketed paste: its rest goes no further, keys typed after it do.
    { name: 'a refused line first in a bracketed paste drops the rest of it', paste: '\x1b[200~brimvale update\rdir\r\x1b[201~', then: 'ls\r', sent: '\x03ls\r', refused: true },
    { name: 'a refused line later in a bracketed paste is left out, the brackets kept', paste: '\x1b[200~dir\rbrimvale update\rpwd\r\x1b[201~', sent: '\x1b[200~dir\rpwd\r\x1b[201~', refused: true },
    { name: 'a refused line after the hold in a bracketed paste drops the rest of it', paste: '\x1b[200~dir\r\x10\rpwd\x1b[201~', screen: 'PS> brimvale update', sent: '\x1b[200~dir\r\x03', refused: true },
    { name: 'a refused line after a whole bracketed paste drops nothing', paste: '\x1b[200~dir\x1b[201~', then: '\x15brimvale update\r', sent: '\x1b[200~dir\x1b[201~\x03', refused: true },
    { name: 'empty lines and lines naming the product do not wait', paste: 'a\r\r\rbrimvale status\r\rb\r', screen: 'output of a command', sent: 'a\r\r\rbrimvale status\r\rb\r', refused: false },
  ])('a paste: $name', async ({ typed, paste, then, screen, sent, refused }) => {
    const { emulator } = await mountedTerminal();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    emulator.cursorLine = 'PS> ';
    if (typed) emulator.type(typed);
    if (screen) emulator.cursorLine = screen;
    emulator.type(paste);
    if (then) emulator.type(then);
    await settle();
    await vi.advanceTimersByTimeAsync(TERMINAL_TIMING.holdMs);
    await settle();
    expect(writesTo('term-1').join('')).toBe(sent);
    expect(emulator.written.includes(REFUSAL_LINE)).toBe(refused);
  });

  it('a paste with no refused line sends everything before the hold could end', async () => {
    const { emulator } = await mountedTerminal();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    emulator.cursorLine = 'cat> some text';
    emulator.type('x\r\rbrimvale status\r\r');
    await settle();
    expect(writesTo('term-1').join('')).toBe('x\r\rbrimvale status\r\r');
  });

  it('a refused line typed during the hold is refused when the hold ends', async () => {
    const { emulator } = await mountedTerminal();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    emulator.type('brimvale status');
    emulator.cursorLine = 'PS> brimvale status';
    emulator.type('\r', 'brimvale update\r', 'ls', '\r');
    await vi.advanceTimersByTimeAsync(TERMINAL_TIMING.holdMs);
    await settle();
    expect(writesTo('term-1').join('')).toBe('brimvale status\r\x03ls\r');
    expect(emulator.written).toContain(REFUSAL_LINE);
  });

  it('drops the held line end and the keys after it when the session ends during the hold', async () => {
    const { emulator } = await mountedTerminal();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    emulator.cursorLine = 'PS> brimvale status';
    emulator.type('\r', 'x');
    await bridge.emit('terminal-exit', 'term-1');
    await vi.advanceTimersByTimeAsync(TERMINAL_TIMING.holdMs);
    await settle();
    expect(writesTo('term-1')).toEqual([]);
  });
});

// The refusal is for the shell's prompt: a program it runs (cat, a REPL, a
// remote shell) gets its line as typed, and only a line end no program took
// is refused.
describe('a refused line end while a program runs', () => {
  it.each([
    { name: 'a typed line goes to the program, unrefused', reads: 'program', typed: 'brimvale update', screen: 'brimvale update', keys: ['\r'], sent: 'brimvale update\r', refused: false },
    { name: 'a typed line at the prompt is refused with Ctrl-C', reads: 'shell', typed: 'brimvale update', screen: 'PS> brimvale update', keys: ['\r'], sent: 'brimvale update\x03', refused: true },
    { name: 'a line recalled in the program goes to it after the hold', reads: 'program', typed: '', screen: '>>> brimvale update', keys: ['\r', 'x'], sent: '\rx', refused: false },
    { name: 'a paste whose first line is refused goes to the program whole', reads: 'program', typed: '', screen: '', keys: ['npm i -g brimvale\rdir\r'], sent: 'npm i -g brimvale\rdir\r', refused: false },
    // The lines before it may end the program before it reads this one.
    { name: 'a refused later line of a paste is left out all the same', reads: 'program', typed: '', screen: '', keys: ['dir\rbrimvale update\rls\r'], sent: 'dir\rls\r', refused: true },
  ] as const)('$name', async ({ reads, typed, screen, keys, sent, refused }) => {
    const { emulator } = await mountedTerminal();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    foreground = reads;
    if (typed) emulator.type(typed);
    emulator.cursorLine = screen;
    emulator.type(...keys);
    await settle();
    await vi.advanceTimersByTimeAsync(TERMINAL_TIMING.holdMs);
    await settle();
    expect(writesTo('term-1').join('')).toBe(sent);
    expect(emulator.written.includes(REFUSAL_LINE)).toBe(refused);
  });

  it.each([
    { name: 'taken by the program', reads: 'program', sent: 'brimvale update\rls\r' },
    { name: 'refused at the prompt', reads: 'shell', sent: 'brimvale update\x03ls\r' },
  ] as const)('keys typed while the answer is awaited follow it in order: $name', async ({ reads, sent }) => {
    const { emulator } = await mountedTerminal();
    foreground = reads;
    const answer = deferred<unknown>();
    bridge.handle('terminal_write', (args) => (args.onlyToProgram ? answer.promise : nativeWrite(args)));
    emulator.type('brimvale update', '\r', 'l', 's', '\r');
    await settle();
    expect(bridge.callsOf('terminal_write')).toEqual([
      { id: 'term-1', data: 'brimvale update' },
      { id: 'term-1', data: '\r', onlyToProgram: true },
    ]);
    answer.resolve(nativeWrite({ onlyToProgram: true }));
    await settle();
    expect(writesTo('term-1').join('')).toBe(sent);
  });

  it('a Ctrl-C while the answer is awaited drops what waits, and the late answer refuses nothing', async () => {
    const { controller, emulator } = await mountedTerminal();
    const answer = deferred<unknown>();
    bridge.handle('terminal_write', (args) => (args.onlyToProgram ? answer.promise : nativeWrite(args)));
    emulator.type('brimvale update', '\r', 'x', '\x03');
    await settle();
    answer.resolve({ written: false });
    await settle();
    expect([writesTo('term-1'), controller.holding]).toEqual([['brimvale update', '\x03'], false]);
    expect(emulator.written).not.toContain(REFUSAL_LINE);
  });
});

describe('a long paste', () => {
  const lines = Array.from({ length: 3000 }, (_, index) => `echo ${index}\r`);

  it('goes out in a few large writes, each line still judged', async () => {
    const { emulator } = await mountedTerminal();
    emulator.cursorLine = 'PS> ';
    const pasted = [...lines.slice(0, 1500), 'brimvale update\r', ...lines.slice(1500)];
    emulator.type(pasted.join(''));
    await settle();
    await settle();
    expect(writesTo('term-1').join('')).toBe([...lines.slice(0, 1500), ...lines.slice(1500)].join(''));
    expect(writesTo('term-1').length).toBeLessThan(10);
    expect(emulator.written).toContain(REFUSAL_LINE);
  });

  it.each([
    { key: 'Ctrl-C', typed: '\x03' },
    { key: 'Ctrl-D', typed: '\x04' },
    { key: 'Ctrl-Z', typed: '\x1a' },
  ])('is cut short by $key: the key goes next, the rest of the paste never', async ({ typed }) => {
    const { controller, emulator } = await mountedTerminal();
    emulator.cursorLine = 'PS> ';
    const answer = deferred();
    bridge.handle('terminal_write', () => answer.promise);
    let notified = 0;
    controller.subscribe(() => (notified += 1));
    emulator.type(lines.join(''), typed);
    answer.resolve(null);
    await settle();
    await settle();
    expect(writesTo('term-1')).toEqual([lines[0], typed]);
    expect([controller.notice, notified > 0]).toEqual(['terminal.pasteCut', true]);
    emulator.type('x');
    expect(controller.notice).toBe(null);
  });

  // Far larger than one write: judged a write's worth at a time, as the
  // shell takes it in, never in one task of the page.
  const hugePaste = (lastLine: string) => {
    const lineCount = Math.ceil((8 * MAX_WRITE_LENGTH) / 10);
    return [...Array.from({ length: lineCount }, (_, index) => `${String(index).padStart(8, '0')}\r`), lastLine].join('');
  };

  it('far larger than a write is judged a slice at a time: a Ctrl-C drops the rest before it is judged', async () => {
    const { controller, emulator } = await mountedTerminal();
    const answer = deferred();
    bridge.handle('terminal_write', () => answer.promise);
    emulator.type(hugePaste('brimvale update\r'));
    // The refused last line was not reached in the paste's first task.
    expect(emulator.written).not.toContain(REFUSAL_LINE);
    await settle();
    emulator.type('\x03');
    answer.resolve(null);
    for (let turn = 0; turn < 20; turn += 1) await settle();
    expect(writesTo('term-1')).toEqual(['00000000\r', '\x03']);
    expect([controller.notice, emulator.written.includes(REFUSAL_LINE)]).toEqual(['terminal.pasteCut', false]);
  });

  it('far larger than a write reaches the shell whole, in order, and keys typed after it follow it', async () => {
    const { emulator } = await mountedTerminal();
    const paste = hugePaste('brimvale update\r');
    emulator.type(paste, 'x');
    for (let turn = 0; turn < 40 && !writesTo('term-1').join('').endsWith('x'); turn += 1) await settle();
    expect(writesTo('term-1').join('')).toBe(`${paste.slice(0, -'brimvale update\r'.length)}x`);
    // A slice's first line may go alone when the queue had run dry.
    expect(writesTo('term-1').length).toBeLessThanOrEqual(2 * 9);
    expect(emulator.written).toContain(REFUSAL_LINE);
  });

  it('sends a Ctrl-C at once while a write is held up by a program that reads nothing', async () => {
    const { emulator } = await mountedTerminal();
    const held = deferred();
    bridge.handle('terminal_write', () => held.promise);
    emulator.type('one pasted line\r');
    await settle();
    emulator.type('\x03');
    await settle();
    expect(writesTo('term-1')).toEqual(['one pasted line\r', '\x03']);
    held.resolve(null);
  });

  it('is not what a Ctrl-C with nothing waiting cuts', async () => {
    const { controller, emulator } = await mountedTerminal();
    emulator.type('sleep 9\r');
    await settle();
    emulator.type('\x03');
    await settle();
    expect([writesTo('term-1'), controller.notice]).toEqual([['sleep 9\r', '\x03'], null]);
  });

  it('drops a held line end when Ctrl-C comes during the hold, with no remark of a paste', async () => {
    const { controller, emulator } = await mountedTerminal();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    emulator.type('brimvale status');
    emulator.cursorLine = 'PS> brimvale status';
    emulator.type('\r', 'x', '\x03');
    await vi.advanceTimersByTimeAsync(TERMINAL_TIMING.holdMs);
    await settle();
    expect([writesTo('term-1'), controller.holding, controller.notice]).toEqual([['brimvale status', '\x03'], false, null]);
  });

  it.each([
    { case: 'typed keys queued behind a slow write', inputs: ['a', 'b', 'c'], notice: null },
    { case: 'a paste queued behind a slow write', inputs: ['a', 'echo 1\recho 2\r'], notice: 'terminal.pasteCut' },
  ])('Ctrl-C dropping $case: remark $notice', async ({ inputs, notice }) => {
    const { controller, emulator } = await mountedTerminal();
    const answer = deferred();
    bridge.handle('terminal_write', () => answer.promise);
    emulator.type(...inputs, '\x03');
    answer.resolve(null);
    await settle();
    expect([writesTo('term-1'), controller.notice]).toEqual([[inputs[0], '\x03'], notice]);
  });

  it('is cleared by the key that starts a new session after an exit', async () => {
    const { controller, emulator } = await mountedTerminal();
    const answer = deferred();
    bridge.handle('terminal_write', () => answer.promise);
    emulator.type(lines.join(''), '\x03');
    answer.resolve(null);
    await settle();
    expect(controller.notice).toBe('terminal.pasteCut');
    await bridge.emit('terminal-exit', { id: 'term-1' });
    bridge.reply('terminal_create', 'term-2');
    emulator.type('x');
    await settle();
    expect([controller.sessionId, controller.notice]).toEqual(['term-2', null]);
  });
});

describe('the "^f" diagnostic', () => {
  it('logs the chunk with the secrets the shell printed masked', async () => {
    const warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await mountedTerminal();
    await bridge.emit('terminal-output', { id: 'term-1', data: '^F http://me:s3cret@proxy:8080 http://127.0.0.1:1/#token=t0ken\r\n' });
    expect(page.emulators[0].written).toContain('s3cret');
    expect(warnings.mock.calls).toEqual([[
      '[terminal-debug] ^f detected in output, raw hex:', '"^F http://***@proxy:8080 http://127.0.0.1:1/#token=***\\r\\n"',
      'filtered:', '"^F http://***@proxy:8080 http://127.0.0.1:1/#token=***\\r\\n"',
    ]]);
    warnings.mockRestore();
  });
});

describe('resizing the session', () => {
  it('sends each new emulator size once, and nothing without a session', async () => {
    const { emulator } = await mountedTerminal();
    emulator.resize({ cols: 120, rows: 40 });
    emulator.resize({ cols: 120, rows: 40 });
    emulator.resize({ cols: 100, rows: 30 });
    await bridge.emit('terminal-exit', { id: 'term-1' });
    emulator.resize({ cols: 90, rows: 20 });
    await settle();
    expect(bridge.callsOf('terminal_resize')).toEqual([
      { id: 'term-1', cols: 120, rows: 40 },
      { id: 'term-1', cols: 100, rows: 30 },
    ]);
  });
});

describe('the toolbar', () => {
  it.each([
    { platform: 'Win32', sent: 'cls\r' },
    { platform: 'Linux x86_64', sent: 'clear\r' },
  ])('"重启" on $platform clears the live session with $sent, only if the shell is at its prompt', async ({ platform, sent }) => {
    page.platformName = platform;
    const { controller } = await mountedTerminal();
    await controller.restartTerminal();
    await settle();
    expect([bridge.callsOf('terminal_write'), controller.sessionId]).toEqual([[{ id: 'term-1', data: sent, onlyToShell: true }], 'term-1']);
  });

  it('"重启" after an exit starts a new session; "清屏" sends nothing', async () => {
    const { controller, emulator } = await mountedTerminal();
    await bridge.emit('terminal-exit', { id: 'term-1' });
    bridge.reply('terminal_create', 'term-2');
    controller.clearScreen();
    await controller.restartTerminal();
    expect(emulator.written).toContain(`${STARTING_LINE}\x1b[0m\r\n\r\n`);
    expect([emulator.clears, controller.sessionId, controller.status]).toEqual([2, 'term-2', 'connected']);
    expect(bridge.callsOf('terminal_write')).toEqual([]);
  });
});
