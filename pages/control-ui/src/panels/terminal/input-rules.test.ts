import { describe, expect, it } from 'vitest';
import { blockedCommandPattern, commandAfterPrompt } from './blocked-command';
import { caretEchoOf, nextInputStep } from './input-rules';

describe('the refused command lines', () => {
  it.each([
    { line: 'brimvale update', blocked: true },
    { line: 'BRIMVALE UNINSTALL', blocked: true },
    { line: 'brimvale   update --channel beta', blocked: true },
    { line: 'cd x; brimvale uninstall', blocked: true },
    { line: 'npm i -g brimvale@latest', blocked: true },
    { line: 'npm install --global brimvale ', blocked: true },
    { line: 'npm i - g brimvale', blocked: true },
    { line: 'npm i -g brimvale@1.2.3', blocked: true },
    { line: 'npm i -g brimvale', blocked: true },
    { line: 'npm install brimvale', blocked: false },
    { line: 'npm i -\ng brimvale x', blocked: false },
    { line: 'brimvale updates', blocked: false },
    { line: 'brimvale status', blocked: false },
    { line: 'mybrimvale update', blocked: false },
  ])('"$line" refused: $blocked', ({ line, blocked }) => {
    expect(blockedCommandPattern.test(line)).toBe(blocked);
  });
});

describe('the command on the cursor line', () => {
  it.each([
    { name: 'after a PowerShell prompt', line: 'PS C:\\Users\\me> brimvale update', command: 'brimvale update' },
    { name: 'after the last ">" and its blanks', line: 'me@host:~> echo a > b', command: 'b' },
    { name: 'an empty prompt', line: 'me@host:~> ', command: '' },
    { name: 'a line without a prompt is the command', line: 'brimvale update', command: 'brimvale update' },
  ])('$name', ({ line, command }) => {
    expect(commandAfterPrompt(line)).toBe(command);
  });
});

describe('each input at the prompt', () => {
  it.each([
    { name: 'a key is sent and typed', buffer: 'brimvale upd', input: 'a', action: 'send', after: 'brimvale upda' },
    { name: 'a refused line end is not sent', buffer: 'brimvale update', input: '\r', action: 'refuse', after: '' },
    { name: 'a pasted refused line is not sent', buffer: '', input: 'npm i -g brimvale@latest\r', action: 'refuse', after: '' },
    { name: 'a line naming the product waits for the screen', buffer: 'brimvale status', input: '\r', action: 'check-screen', after: '' },
    { name: 'a global install without the product word goes at once', buffer: 'npm i -g typescript', input: '\r', action: 'send', after: '' },
    { name: 'an empty line waits for the screen (history recall)', buffer: '', input: '\r', action: 'check-screen', after: '' },
    { name: 'a line without the product word goes at once', buffer: 'dir', input: '\r', action: 'send', after: '' },
  ])('$name', ({ buffer, input, action, after }) => {
    expect(nextInputStep(buffer, input)).toEqual({ action, lineBuffer: after });
  });

  it.each([
    { input: '\x03', echo: '^C' },
    { input: '\x04', echo: '^D' },
    { input: '\x1a', echo: '^Z' },
    { input: '\x15', echo: '^U' },
    { input: '\x1c', echo: '^\\' },
    { input: '\x03\x03', echo: null },
    { input: 'constructor', echo: null },
  ])('the caret echo of $input is $echo', ({ input, echo }) => {
    expect(caretEchoOf(input)).toBe(echo);
  });
});
