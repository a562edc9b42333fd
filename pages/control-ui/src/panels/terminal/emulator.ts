// The terminal emulator as the view uses it. The real one (xterm-emulator.ts,
// its own chunk) wraps the published emulator with its fit and Unicode 11
// add-ons; the logic tests use a fake.

export interface TerminalSize {
  cols: number;
  rows: number;
}

export interface TerminalEmulator {
  readonly cols: number;
  readonly rows: number;
  /** Opens the emulator in `container` (once). */
  open(container: HTMLElement): void;
  /** Fits rows and columns to the container. */
  fit(): void;
  focus(): void;
  /**
   * Queues `text`; the promise settles once the emulator has taken it in
   * (parsed it), or has been disposed before that.
   */
  write(text: string): Promise<void>;
  /** Clears the scroll-back and the screen, keeping the cursor line. */
  clear(): void;
  /** The line at the cursor without trailing blanks, preceded by the wrapped lines above it. */
  readCursorLine(): string;
  /** Every key, key sequence or pasted text the user enters. */
  onInput(handler: (data: string) => void): void;
  /** Every change of rows or columns. */
  onResize(handler: (size: TerminalSize) => void): void;
  dispose(): void;
}

/** The terminal's colours. */
export const terminalTheme = {
  background: '#0d1117',
  foreground: '#c9d1d9',
  cursor: '#e74c5e',
  selectionBackground: 'rgba(56, 139, 253, 0.3)',
  selectionForeground: '#ffffff',
  black: '#0d1117',
  red: '#ff7b72',
  green: '#7ee787',
  yellow: '#d29922',
  blue: '#58a6ff',
  magenta: '#bc8cff',
  cyan: '#39c5cf',
  white: '#c9d1d9',
  brightBlack: '#484f58',
  brightRed: '#ffa198',
  brightGreen: '#56d364',
  brightYellow: '#e3b341',
  brightBlue: '#79c0ff',
  brightMagenta: '#d2a8ff',
  brightCyan: '#56d4dd',
  brightWhite: '#f0f6fc',
} as const;
