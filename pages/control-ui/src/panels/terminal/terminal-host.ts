// What the terminal view needs of the page, and the state it shows.
import type { TerminalEmulator } from './emulator';

/** What the view needs of the page; the logic tests give fakes. */
export interface TerminalHost {
  nextFrame(): Promise<void>;
  /** The tab's container element, when the tab is shown. */
  findContainer(): HTMLElement | null;
  sizeOf(container: HTMLElement): ContainerSize;
  /** Reports the container's size changes; answers the function that stops. */
  observeSize(container: HTMLElement, onSize: (size: ContainerSize) => void): () => void;
  createEmulator(): Promise<TerminalEmulator>;
  /** The browser's platform name. */
  platform(): string;
  /** True when an element outside the container holds the keyboard focus. */
  focusIsElsewhere(container: HTMLElement): boolean;
  /** The page's session storage (null when unusable). */
  sessionStorage(): Storage | null;
}

export interface ContainerSize {
  width: number;
  height: number;
}

export type TerminalStatus = 'idle' | 'connected' | 'exited' | 'error';

/** A passing remark beside the status: the translation key of its text. */
export type TerminalNotice = 'terminal.pasteCut';
