import { describe, expect, it } from 'vitest';
import { deferred } from '../../desktop/fake-bridge';
import { SessionWriteQueue } from './write-queue';

describe('the write queue', () => {
  it('writes to one session in order, past a slow write and a failed one', async () => {
    const started: string[] = [];
    const slow = deferred();
    const queue = new SessionWriteQueue(async (id, data) => {
      started.push(`${id}:${data}`);
      if (data === 'a') await slow.promise;
      if (data === 'b') throw new Error('写入终端失败: broken pipe');
    });
    const done = [queue.send('term-1', 'a'), queue.send('term-1', 'b'), queue.send('term-1', 'c'), queue.send('term-2', 'x')];
    await Promise.resolve();
    await Promise.resolve();
    expect(started).toEqual(['term-1:a', 'term-2:x']);
    slow.resolve(undefined);
    await Promise.all(done);
    expect(started).toEqual(['term-1:a', 'term-2:x', 'term-1:b', 'term-1:c']);
  });
});
