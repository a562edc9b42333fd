import { describe, expect, it } from 'vitest';
import { holdsSeveralLines, linePieceAt, reduceLineBuffer } from './line-buffer';

function piecesOf(input: string): string[] {
  const pieces = [linePieceAt(input, 0)];
  for (let offset = pieces[0].length; offset < input.length; offset += pieces[pieces.length - 1].length) {
    pieces.push(linePieceAt(input, offset));
  }
  return pieces;
}

describe('the typed line', () => {
  it.each([
    { name: 'letters are appended', buffer: 'brim', input: 'vale', line: 'brimvale' },
    { name: 'a pasted line loses its line ends', buffer: '', input: 'echo hi\r\n', line: 'echo hi' },
    { name: 'DEL removes the last character', buffer: 'dirx', input: '\x7f', line: 'dir' },
    { name: 'backspace removes the last character', buffer: 'dirx', input: '\b', line: 'dir' },
    { name: 'DEL removes a whole non-ASCII character', buffer: 'echo 你好', input: '\x7f', line: 'echo 你' },
    { name: 'DEL on an empty line leaves it empty', buffer: '', input: '\x7f\x7f', line: '' },
    { name: 'Ctrl-C empties the line', buffer: 'brimvale upd', input: '\x03', line: '' },
    { name: 'Ctrl-U empties the line, typing goes on after it', buffer: 'abc', input: '\x15dir', line: 'dir' },
    { name: 'cursor keys are dropped', buffer: 'ab', input: '\x1b[D\x1b[A\x1b[1;5C', line: 'ab' },
    { name: 'function keys ending in "~" are dropped', buffer: 'ab', input: '\x1b[15~\x1b[3~', line: 'ab' },
    { name: 'ESC with one character is dropped, the rest is typed', buffer: '', input: '\x1bOAx', line: 'Ax' },
    { name: 'a bracketed paste keeps only its text', buffer: '', input: '\x1b[200~ls\x1b[201~', line: 'ls' },
    { name: 'other control characters are ignored', buffer: 'a', input: '\t\x04\x1a\x07b', line: 'ab' },
  ])('$name', ({ buffer, input, line }) => {
    expect(reduceLineBuffer(buffer, input)).toBe(line);
  });
});

describe('an input cut at its line ends', () => {
  it.each([
    { name: 'a key stays whole', input: 'a', pieces: ['a'] },
    { name: 'a line end alone', input: '\r', pieces: ['\r'] },
    { name: 'each pasted line keeps its end', input: 'brimvale update\rdir\r', pieces: ['brimvale update\r', 'dir\r'] },
    { name: 'CR LF is one line end, LF another', input: 'a\r\nb\n\nc', pieces: ['a\r\n', 'b\n', '\n', 'c'] },
    { name: 'a bracketed paste keeps its marks with the lines around them', input: '\x1b[200~ls\rpwd\x1b[201~', pieces: ['\x1b[200~ls\r', 'pwd\x1b[201~'] },
  ])('$name', ({ input, pieces }) => {
    expect([piecesOf(input), holdsSeveralLines(input)]).toEqual([pieces, pieces.length > 1]);
  });
});
