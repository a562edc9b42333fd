// How the view treats each input before it reaches the shell: which caret
// echo to hide, and whether a line end goes out at once, is refused, or waits
// for a look at the screen.
import { isBlockedCommand, needsScreenCheck } from './blocked-command';
import { endsLine, reduceLineBuffer } from './line-buffer';

/** The control keys whose caret echo ("^C") the view hides. */
const CARET_ECHOES: ReadonlyMap<string, string> = new Map([
  ['\x03', '^C'],
  ['\x04', '^D'],
  ['\x1a', '^Z'],
  ['\x15', '^U'],
  ['\x1c', '^\\'],
]);

/** The caret echo of an input that is exactly one of those control keys. */
export const caretEchoOf = (input: string): string | null => CARET_ECHOES.get(input) ?? null;

/** Ctrl-C, Ctrl-D or Ctrl-Z alone: the keys that stop what the shell runs. */
export const isInterrupt = (input: string) => input === '\x03' || input === '\x04' || input === '\x1a';

/** Text and at most a line end: no key that edits, recalls or completes a line (Tab, Ctrl-P, cursor keys). */
export const isPlainLine = (input: string) => !/[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]/.test(input);

export type InputAction = 'send' | 'refuse' | 'check-screen';

/** What to do with one input at a prompt, and the line buffer after it. */
export function nextInputStep(lineBuffer: string, input: string): { action: InputAction; lineBuffer: string } {
  const typed = reduceLineBuffer(lineBuffer, input);
  if (!endsLine(input)) return { action: 'send', lineBuffer: typed };
  if (isBlockedCommand(typed)) return { action: 'refuse', lineBuffer: '' };
  return { action: needsScreenCheck(typed) ? 'check-screen' : 'send', lineBuffer: '' };
}

// What the emulator puts around a paste for a program that asked for bracketed pastes.
const PASTE_START = '\x1b[200~';
const PASTE_END = '\x1b[201~';

/** Whether a bracketed paste is still open after `input`, given whether it was before. */
export function pasteOpenAfter(open: boolean, input: string): boolean {
  const start = input.lastIndexOf(PASTE_START);
  const end = input.lastIndexOf(PASTE_END);
  if (start < 0 && end < 0) return open;
  return start > end;
}
