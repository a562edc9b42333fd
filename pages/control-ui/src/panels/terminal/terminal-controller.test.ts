// The controller with a fake emulator and a fake page: mounting, creation
// with early output, re-attaching and refitting, on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeDesktopBridge, deferred } from '../../desktop/fake-bridge';
import { TERMINAL_SESSION_KEY } from '../../settings/storage-keys';
import { MemoryStorage } from '../../test-support/memory-storage';
import type { TerminalEmulator, TerminalSize } from './emulator';
import { TERMINAL_TIMING, TerminalController, type ContainerSize, type TerminalHost } from './terminal-controller';

class FakeEmulator implements TerminalEmulator {
  cols = 100;
  rows = 30;
  written = '';
  fits = 0;
  focused = 0;
  private inputHandler: (data: string) => void = () => {};
  open() {}
  fit() {
    this.fits += 1;
  }
  focus() {
    this.focused += 1;
  }
  write(text: string) {
    this.written += text;
  }
  clear() {}
  readCursorLine() {
    return '';
  }
  onInput(handler: (data: string) => void) {
    this.inputHandler = handler;
  }
  onResize(_handler: (size: TerminalSize) => void) {}
  dispose() {}
  type(data: string) {
    this.inputHandler(data);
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
  platform() {
    return 'Linux x86_64';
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
beforeEach(() => {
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
    bridge.reply('terminal_create', 'term-1');
    const controller = new TerminalController(page);
    await controller.mount(page.container);
    const emulator = page.emulators[0];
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
});

describe('re-attaching', () => {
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
    bridge.reply('terminal_create', 'term-1');
    const controller = new TerminalController(page);
    await controller.mount(page.container);
    const emulator = page.emulators[0];
    const fitsAtMount = emulator.fits;
    vi.useFakeTimers();
    page.resizeTo(to);
    vi.advanceTimersByTime(TERMINAL_TIMING.resizeDebounceMs - 1);
    expect(emulator.fits - fitsAtMount).toBe(0);
    vi.advanceTimersByTime(1);
    expect(emulator.fits - fitsAtMount).toBe(fits);
  });

  it('debounces a burst and ignores the container for a second after a fit', async () => {
    bridge.reply('terminal_create', 'term-1');
    const controller = new TerminalController(page);
    await controller.mount(page.container);
    const emulator = page.emulators[0];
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
