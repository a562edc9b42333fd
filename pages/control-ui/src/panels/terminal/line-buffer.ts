// The text typed since the last line end, as the view reconstructs it from
// the keys it passes on. It is a guess (the shell's own editing, history and
// completion are invisible here), good enough to spot a command typed whole.

// ESC [ digits/";" letter-or-"~" (cursor keys, function keys), else ESC and
// any one character.
const ESCAPE_SEQUENCE = /\x1b\[[\d;]*[A-Za-z~]|\x1b[\s\S]/g;

const DELETE = '\x7f';
const BACKSPACE = '\b';
const CTRL_C = '\x03';
const CTRL_U = '\x15';

/** The line buffer after one input (a key, a key sequence or a pasted text). */
export function reduceLineBuffer(buffer: string, input: string): string {
  let line = buffer;
  for (const character of input.replace(ESCAPE_SEQUENCE, '')) {
    if (character === '\r' || character === '\n') continue;
    if (character === DELETE || character === BACKSPACE) line = Array.from(line).slice(0, -1).join('');
    else if (character === CTRL_C || character === CTRL_U) line = '';
    else if (character >= ' ') line += character;
  }
  return line;
}

/** True when the input ends a line (the shell will run what was typed). */
export const endsLine = (input: string) => /[\r\n]/.test(input);

// A line and its end ("\r\n" counts as one), or a last piece without an end.
const LINE_PIECE = /[^\r\n]*(?:\r\n|[\r\n])|[^\r\n]+/y;

/**
 * The piece of `input` from `offset` to just after the next line end (or to
 * its end): a paste of several lines is judged one line at a time, each as
 * if typed on its own, taken off as it is judged (never split whole).
 */
export function linePieceAt(input: string, offset: number): string {
  LINE_PIECE.lastIndex = offset;
  return LINE_PIECE.exec(input)?.[0] ?? input.slice(offset);
}

/** More than one piece: a paste of several lines. */
export const holdsSeveralLines = (input: string) => linePieceAt(input, 0).length < input.length;
