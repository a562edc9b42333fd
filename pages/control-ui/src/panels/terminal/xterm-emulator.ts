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
    // On Linux fontconfig answers a face that is not installed with the
    // locale's default, which in a Chinese locale is a CJK face whose Latin
    // letters are far narrower than its cells: a Latin monospace face that
    // Linux has (DejaVu Sans Mono is set up with the system) comes first, and
    // Chinese characters fall back to the CJK monospace face at two cells.
    fontFamily:
      "'DejaVu Sans Mono', 'Cascadia Code', 'Fira Code', 'JetBrains Mono', Consolas, 'Courier New', " +
      "'Noto Sans Mono CJK SC', monospace",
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
    open: (container) => {
      terminal.open(container);
      takeInputMethodKeys(terminal, container);
      takePastes(terminal, container);
    },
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

// WebKitGTK hands the page a key that its input method turned into text (an
// emoji keysym) as keyCode 229, then an input event "insertFromComposition"
// and a compositionend, with no compositionstart before them. The emulator
// takes such an end for a composition's and sends its helper text area from
// wherever the last real composition began: earlier text of the line, typed
// again. Such a key's text is taken from its own input event instead, once,
// and its lone compositionend is kept from the emulator. A real composition
// (one that starts) stays the emulator's.
function takeInputMethodKeys(terminal: Terminal, container: HTMLElement): void {
  let composing = false;
  let keyAwaitsText = false;
  let loneEndDue = false;
  const listen = <K extends keyof HTMLElementEventMap>(type: K, handler: (event: HTMLElementEventMap[K]) => void) =>
    container.addEventListener(type, handler, true);
  listen('compositionstart', () => {
    composing = true;
    keyAwaitsText = false;
  });
  listen('compositionend', (event) => {
    if (loneEndDue && !composing) event.stopPropagation();
    composing = false;
    loneEndDue = false;
  });
  listen('keydown', (event) => {
    keyAwaitsText = event.keyCode === 229 && !event.isComposing && !composing;
    if (keyAwaitsText) event.stopPropagation();
  });
  listen('input', (event) => {
    const input = event as InputEvent;
    const keyText = input.inputType === 'insertText' || input.inputType === 'insertFromComposition';
    if (!keyAwaitsText || composing || !keyText || !input.data) return;
    keyAwaitsText = false;
    loneEndDue = input.inputType === 'insertFromComposition';
    event.stopPropagation();
    if (terminal.textarea) terminal.textarea.value = '';
    terminal.input(input.data);
  });
}

// The emulator reads a paste from its event but leaves the event's default
// to the browser, which inserts the whole text into the emulator's helper
// text area as well: WebKitGTK spends seconds per megabyte there, holding
// the page's thread, so the paste trickles out and a Ctrl-C typed meanwhile
// waits behind it. The paste is handed to the emulator here, the default
// prevented.
//
// A middle click pastes the X selection, but WebKitGTK's paste event then
// still carries the clipboard's text: the selection's comes with the
// insertion that follows, whose text is taken before it reaches the text
// area (the view's style keeps its blanks and line ends as they are).
function takePastes(terminal: Terminal, container: HTMLElement): void {
  let selectionPasteDue = false;
  const listen = <K extends keyof HTMLElementEventMap>(type: K, handler: (event: HTMLElementEventMap[K]) => void) =>
    container.addEventListener(type, handler, true);
  listen('mouseup', (event) => {
    if (event.button !== 1) return;
    // The engine pastes while it handles this release, in the same task.
    selectionPasteDue = true;
    setTimeout(() => {
      selectionPasteDue = false;
    }, 0);
  });
  listen('paste', (event) => {
    event.stopPropagation();
    if (selectionPasteDue) return;
    event.preventDefault();
    const text = event.clipboardData?.getData('text/plain');
    if (text) pasteAsText(terminal, text);
  });
  listen('beforeinput', (event) => {
    if (!selectionPasteDue || event.inputType !== 'insertFromPaste') return;
    selectionPasteDue = false;
    event.preventDefault();
    event.stopPropagation();
    if (event.data) pasteAsText(terminal, event.data);
  });
}

// A paste is text: tabs, line ends and what prints. Other control
// characters in it would act on the terminal as keys do: a Ctrl-C ends the
// program the paste was meant for and hands the rest to the shell as typed,
// an escape leaves an editor's insert mode or ends a bracketed paste early
// (its rest typed, a line end running it at once). They are dropped, as
// many terminals do.
const PASTE_CONTROLS = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/g;

function pasteAsText(terminal: Terminal, text: string): void {
  terminal.paste(text.replace(PASTE_CONTROLS, ''));
}
