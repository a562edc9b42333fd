// The emulator parses each write whole before the page can do anything else,
// and a flood arrives in chunks of up to a MiB: written as one, such a chunk
// holds every key and click of the page for a tenth of a second. Written in
// pieces, the emulator yields between them (it parses for a few milliseconds
// per task), so keys and the rest of the page are served in between.
import type { TerminalEmulator } from './emulator';

/** The most text handed to the emulator in one write. */
export const MAX_PIECE_LENGTH = 16 * 1024;

/** `text` in pieces of at most `max` characters, never cut inside a surrogate pair. */
export function outputPieces(text: string, max = MAX_PIECE_LENGTH): string[] {
  if (text.length <= max) return [text];
  const pieces: string[] = [];
  let start = 0;
  while (start < text.length) {
    let end = Math.min(start + max, text.length);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    pieces.push(text.slice(start, end));
    start = end;
  }
  return pieces;
}

/** Writes `text` in pieces; settles once the emulator has taken the last (they are parsed in order). */
export function writeInPieces(emulator: TerminalEmulator, text: string): Promise<void> {
  let last: Promise<void> = Promise.resolve();
  for (const piece of outputPieces(text)) last = emulator.write(piece);
  return last;
}
