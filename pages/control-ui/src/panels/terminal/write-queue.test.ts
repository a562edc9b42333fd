import { describe, expect, it } from 'vitest';
import { deferred } from '../../../test/support/desktop/fake-bridge';
import { SessionWriteQueue, type WriteTarget } from './write-queue';

// Writes that wait until released, so the test decides when one is answered.
function recordingWrites() {
  const started: string[] = [];
  const answers: Array<ReturnType<typeof deferred>> = [];
  const write = (id: string, data: string, only: WriteTarget | null) => {
    started.push(`${id}:${data}${only ? ` (only to the ${only})` : ''}`);
    const answer = deferred();
    answers.push(answer);
    return answer.promise;
  };
  const answerNext = async (failure?: Error, value?: unknown) => {
    const answer = answers.shift();
    if (failure) answer?.reject(failure);
    else answer?.resolve(value);
    await new Promise((resolve) => setImmediate(resolve));
  };
  return { started, write, answerNext };
}

describe('the write queue', () => {
  it('writes to one session in order, one write at a time, past a failed one', async () => {
    const { started, write, answerNext } = recordingWrites();
    const queue = new SessionWriteQueue(write);
    const done = [queue.send('term-1', 'a'), queue.send('term-2', 'x'), queue.send('term-1', 'b')];
    expect(started).toEqual(['term-1:a', 'term-2:x']);
    await answerNext(new Error('写入终端失败: broken pipe'));
    expect(started).toEqual(['term-1:a', 'term-2:x', 'term-1:b']);
    await answerNext();
    await answerNext();
    await Promise.all(done);
  });

  it.each([
    { name: 'texts queued behind a write go out together', queued: ['b', 'c', 'd'], max: 8, writes: ['bcd'] },
    { name: 'a long text is cut at the limit', queued: ['bc', 'defghij'], max: 4, writes: ['bcde', 'fghi', 'j'] },
    { name: 'a surrogate pair is never cut', queued: ['bcd😀e'], max: 4, writes: ['bcd', '😀e'] },
  ])('$name', async ({ queued, max, writes }) => {
    const { started, write, answerNext } = recordingWrites();
    const queue = new SessionWriteQueue(write, max);
    const done = [queue.send('term-1', 'a'), ...queued.map((text) => queue.send('term-1', text))];
    for (let answer = 0; answer <= writes.length; answer += 1) await answerNext();
    await Promise.all(done);
    expect(started).toEqual(['term-1:a', ...writes.map((text) => `term-1:${text}`)]);
  });

  it('sends a text with a target alone, flagged, in its place, and tells whether it was taken', async () => {
    const { started, write, answerNext } = recordingWrites();
    const queue = new SessionWriteQueue(write);
    const done = [
      queue.send('term-1', 'a'),
      queue.send('term-1', 'b'),
      queue.send('term-1', '\f', false, 'shell'),
      queue.send('term-1', '\r', false, 'program'),
      queue.send('term-1', 'c'),
      queue.send('term-1', 'd'),
    ];
    const answers: Array<[Error | undefined, unknown]> = [
      [undefined, null],
      [undefined, null],
      [undefined, { written: false }],
      [undefined, { written: true }],
      [new Error('写入终端失败: broken pipe'), undefined],
    ];
    for (const [failure, value] of answers) await answerNext(failure, value);
    expect(await Promise.all(done)).toEqual([true, true, false, true, false, false]);
    expect(started).toEqual([
      'term-1:a',
      'term-1:b',
      'term-1:\f (only to the shell)',
      'term-1:\r (only to the program)',
      'term-1:cd',
    ]);
  });

  // Calls run in parallel on the native side: keys typed after a Ctrl-C sent
  // ahead could reach the terminal before it (and be flushed by it or read
  // by the program it ends), and a second Ctrl-C could overtake the first.
  it('writes nothing more to the session until a text sent ahead is answered', async () => {
    const { started, write, answerNext } = recordingWrites();
    const queue = new SessionWriteQueue(write);
    void queue.send('term-1', 'pasted');
    const ahead = [queue.sendAhead('term-1', '\x03'), queue.sendAhead('term-1', '\x03')];
    await answerNext();
    const typed = queue.send('term-1', 'ls\r');
    void queue.send('term-2', 'x');
    expect(started).toEqual(['term-1:pasted', 'term-1:\x03', 'term-2:x']);
    await answerNext();
    expect(started).toEqual(['term-1:pasted', 'term-1:\x03', 'term-2:x', 'term-1:\x03']);
    await answerNext();
    await answerNext(new Error('写入终端失败: broken pipe'));
    expect(started).toEqual(['term-1:pasted', 'term-1:\x03', 'term-2:x', 'term-1:\x03', 'term-1:ls\r']);
    await answerNext();
    await Promise.all(ahead);
    expect(await typed).toBe(true);
  });

  it('drops what is queued and not yet written, settling its sends', async () => {
    const { started, write, answerNext } = recordingWrites();
    const queue = new SessionWriteQueue(write, 4);
    const first = queue.send('term-1', 'abcdef');
    const second = queue.send('term-1', 'gh');
    expect(queue.pendingLength('term-1')).toBe(4);
    expect(queue.dropPending('term-1')).toBe(4);
    expect(await Promise.all([first, second])).toEqual([false, false]);
    void queue.send('term-1', '\x03');
    await answerNext();
    expect(started).toEqual(['term-1:abcd', 'term-1:\x03']);
  });
});
