import { describe, expect, it } from 'vitest';
import { firstMatchingPattern, globMatches } from './glob';

describe('globMatches', () => {
  it.each([
    ['/usr/bin/git', '/usr/bin/git', true],
    ['/usr/bin/git', '/usr/bin/gitk', false],
    ['/usr/bin/*', '/usr/bin/ls', true],
    ['/usr/bin/*', '/usr/local/bin/ls', false],
    ['*', '', true],
    ['*', 'anything at all', true],
    ['', '', true],
    ['', 'x', false],
    ['git ?ull', 'git pull', true],
    ['git ?ull', 'git ull', false],
    ['?', '', false],
    ['*.sh', 'deploy.sh', true],
    ['*.sh', 'deploy.shx', false],
    ['a*b*c', 'axxbyyc', true],
    ['a*b*c', 'axxbyy', false],
    ['a*b', 'abab', true],
    ['**', 'x', true],
    ['/USR/BIN/GIT', '/usr/bin/git', true],
    ['/usr/bin/git', '/USR/BIN/Git', true],
    ['C:\\Tools\\*.EXE', 'c:\\tools\\rg.exe', true],
    ['npm run *', 'NPM RUN build', true],
    ['[a]', 'a', false],
    ['[a]', '[A]', true],
    ['工具*', '工具箱', true],
    ['工?箱', '工具箱', true],
  ])('%j against %j: %s', (pattern, text, expected) => {
    expect(globMatches(pattern, text)).toBe(expected);
  });

  it('many stars against a long text that fails still ends quickly', () => {
    expect(globMatches(`${'*a'.repeat(30)}b`, 'a'.repeat(5000))).toBe(false);
  });
});

describe('firstMatchingPattern', () => {
  it.each([
    [['/bin/ls', '/usr/bin/*'], '/usr/bin/git', '/usr/bin/*'],
    [['  /USR/bin/*  ', '*'], ' /usr/bin/git ', '  /USR/bin/*  '],
    [['', '/bin/ls'], '/usr/bin/git', null],
    [['*'], '   ', null],
  ])('%j, %j', (patterns, command, expected) => {
    expect(firstMatchingPattern(patterns, command)).toBe(expected);
  });
});
