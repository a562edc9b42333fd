// The page as the terminal controller needs it: frames, the tab's container,
// its size and size changes, the emulator chunk, the platform name and the
// session storage.
import { usableStorage } from '../../settings/browser-storage';
import type { TerminalHost } from './terminal-host';

export const TERMINAL_CONTAINER_ID = 'terminal-container';

export const browserTerminalHost: TerminalHost = {
  nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
  findContainer: () => document.getElementById(TERMINAL_CONTAINER_ID),
  sizeOf: (container) => ({ width: container.clientWidth, height: container.clientHeight }),
  observeSize(container, onSize) {
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) onSize({ width: entry.contentRect.width, height: entry.contentRect.height });
    });
    observer.observe(container);
    return () => observer.disconnect();
  },
  createEmulator: async () => (await import('./xterm-emulator')).createXtermEmulator(),
  focusIsElsewhere(container) {
    const focused = document.activeElement;
    return focused !== null && focused !== document.body && !container.contains(focused);
  },
  platform: () => navigator.platform,
  sessionStorage: () => usableStorage('sessionStorage'),
};
