// The published terminal emulator behind the view's TerminalEmulator. The
// emulator and its fit add-on load together; the Unicode 11 widths are a
// bonus whose failure leaves the default widths.
import '@xterm/xterm/css/xterm.css';
import type { Terminal } from '@xterm/xterm';
import { terminalTheme, type TerminalEmulator } from './emulator';

export async function createXtermEmulator(): Promise<TerminalEmulator> {
  const [{ Terminal }, { FitAddon }] = await Promise.all([import('@xterm/xterm'), import('@xterm/addon-fit')]);
  const terminal = new Terminal({
    cursorBlink: true,
    fontSize: 14,
    lineHeight: 1.2,
    fontFamily: "'Cascadia Code', 'Fira Code', 'JetBrains Mono', Consolas, 'Courier New', monospace",
    scrollback: 5000,
    theme: terminalTheme,
    // The Unicode version switch is still a proposed API of the emulator.
    allowProposedApi: true,
  });
  const fitAddon = new FitAddon();
  terminal.loadAddon(fitAddon);
  try {
    const { Unicode11Addon } = await import('@xterm/addon-unicode11');
    terminal.loadAddon(new Unicode11Addon());
    terminal.unicode.activeVersion = '11';
  } catch {
    // Default character widths then.
  }

  return {
    get cols() {
      return terminal.cols;
    },
    get rows() {
      return terminal.rows;
    },
    open: (container) => terminal.open(container),
    fit: () => fitAddon.fit(),
    focus: () => terminal.focus(),
    // Settles in the emulator's parse callback, which also comes for what
    // was still queued when the emulator is disposed.
    write: (text) => new Promise<void>((resolve) => terminal.write(text, resolve)),
    clear: () => terminal.clear(),
    readCursorLine: () => readCursorLine(terminal),
    onInput: (handler) => void terminal.onData(handler),
    onResize: (handler) => void terminal.onResize(handler),
    dispose: () => terminal.dispose(),
  };
}

// A long command wraps onto several rows; the rows above the cursor's that
// continue it are full width, so only the cursor's own row loses its blanks.
function readCursorLine(terminal: Terminal): string {
  const buffer = terminal.buffer.active;
  let row = buffer.baseY + buffer.cursorY;
  let text = buffer.getLine(row)?.translateToString(true) ?? '';
  while (row > 0 && buffer.getLine(row)?.isWrapped) {
    row -= 1;
    text = (buffer.getLine(row)?.translateToString(false) ?? '') + text;
  }
  return text;
}
