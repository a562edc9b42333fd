import { describe, expect, it } from 'vitest';
import { fakeViewApp, missingScopeError } from '../../../test/support/views/fake-view-app';
import { LogsController } from './controller';

function tailAnswers(...answers: Record<string, unknown>[]) {
  const client = fakeViewApp();
  let index = 0;
  client.respond('logs.tail', () => answers[Math.min(index++, answers.length - 1)]);
  return { client, controller: new LogsController(client.app) };
}

const batch = (prefix: string, count: number) => Array.from({ length: count }, (_, i) => `${prefix}${i}`);

describe('LogsController.load', () => {
  it('asks from the end on a reset, then from the last cursor', async () => {
    const { client, controller } = tailAnswers({ file: '/tmp/brimvale/a.log', cursor: 10, lines: ['a'] }, { cursor: 20, lines: ['b'] });
    await controller.load({ reset: true });
    await controller.load({ quiet: true });
    expect(client.paramsOf('logs.tail')).toEqual([
      { limit: 500, maxBytes: 250000 },
      { cursor: 10, limit: 500, maxBytes: 250000 },
    ]);
    expect(controller.buffer.entries().map((e) => e.message)).toEqual(['a', 'b']);
    expect(controller.file).toBe('/tmp/brimvale/a.log');
  });

  it.each([
    // held lines, the next answer, and the lines held after it
    ['an append adds', { reset: false }, { cursor: 2, lines: ['n'] }, ['o0', 'o1', 'n']],
    ['a gateway-side reset replaces', { reset: false }, { cursor: 1, reset: true, lines: ['n'] }, ['n']],
    ['a reset of the view replaces', { reset: true }, { cursor: 9, lines: ['n'] }, ['n']],
  ])('%s', async (_name, options, answer, expected) => {
    const { controller } = tailAnswers({ cursor: 5, lines: batch('o', 2) }, answer);
    await controller.load({ reset: true });
    await controller.load({ quiet: true, ...options });
    expect(controller.buffer.entries().map((e) => e.message)).toEqual(expected);
  });

  it('keeps the newest 2,000 over many polls', async () => {
    let cursor = 0;
    const client = fakeViewApp().respond('logs.tail', () => ({ cursor: ++cursor, lines: batch(`p${cursor}-`, 500) }));
    const controller = new LogsController(client.app);
    await controller.load({ reset: true });
    for (let i = 0; i < 5; i += 1) await controller.load({ quiet: true });
    const messages = controller.buffer.entries().map((e) => e.message);
    expect([messages.length, messages[0], messages[1999]]).toEqual([2000, 'p3-0', 'p6-499']);
  });

  it('a poll skips while a load is in flight; a reset does not, and the poll answer it overtakes is dropped', async () => {
    const client = fakeViewApp();
    const held = client.defer('logs.tail');
    const controller = new LogsController(client.app);
    controller.cursor = 3;
    const poll = controller.load({ quiet: true });
    expect(await controller.load({ quiet: true })).toBe(false);
    client.answer('logs.tail', { cursor: 50, lines: ['fresh'] });
    await controller.load({ reset: true });
    held.resolve({ cursor: 4, lines: ['stale'] });
    await poll;
    expect(controller.buffer.entries().map((e) => e.message)).toEqual(['fresh']);
    expect(controller.cursor).toBe(50);
    expect(client.paramsOf('logs.tail')).toHaveLength(2);
  });

  it('a poll that ends while a reset is out lets no poll go out before the reset ends; the next one starts from its cursor', async () => {
    const client = fakeViewApp().answer('logs.tail', { cursor: 3, lines: ['old'] });
    const controller = new LogsController(client.app);
    await controller.load({ reset: true });
    const heldPoll = client.defer('logs.tail');
    const poll = controller.load({ quiet: true });
    const heldReset = client.defer('logs.tail');
    const reset = controller.load({ reset: true });
    heldPoll.resolve({ cursor: 4, lines: ['stale'] });
    await poll;
    const during = controller.load({ quiet: true });
    heldReset.resolve({ cursor: 8, lines: ['r1', 'r2'] });
    await reset;
    expect(await during).toBe(false);
    client.answer('logs.tail', { cursor: 9, lines: ['new'] });
    await controller.load({ quiet: true });
    expect(client.paramsOf('logs.tail').map((p) => p.cursor ?? null)).toEqual([null, 3, null, 8]);
    expect(controller.buffer.entries().map((e) => e.message)).toEqual(['r1', 'r2', 'new']);
  });

  it('does nothing without a client', async () => {
    const page = fakeViewApp();
    page.disconnect();
    expect(await new LogsController(page.app).load({ reset: true })).toBe(false);
    expect(page.requests).toEqual([]);
  });

  it('a missing scope clears the entries and names the logs', async () => {
    const { client, controller } = tailAnswers({ cursor: 5, file: 'f', lines: ['x'] });
    await controller.load({ reset: true });
    client.fail('logs.tail', missingScopeError());
    await controller.load({ quiet: true });
    expect([controller.buffer.length, controller.file, controller.cursor]).toEqual([0, null, null]);
    expect(controller.error).toBe('This connection is missing operator.read, so logs cannot be loaded yet.');
  });

  it('a reset turns auto-follow back on', async () => {
    const { controller } = tailAnswers({ cursor: 1, lines: [] });
    controller.setAutoFollow(false);
    await controller.load({ reset: true });
    expect(controller.autoFollow).toBe(true);
  });

  it.each([
    // the answers after a truncated reset, and whether the notice shows after each
    ['stays through polls that add lines', [{ reset: false, answer: { cursor: 2, lines: ['x'] } }, { reset: false, answer: { cursor: 3, lines: [] } }], [true, true]],
    ['stays through a poll flagged truncated', [{ reset: false, answer: { cursor: 2, truncated: true, lines: [] } }], [true]],
    ['ends with a gateway-side reset that is not truncated', [{ reset: false, answer: { cursor: 2, reset: true, lines: ['n'] } }], [false]],
    ['ends with a reset of the view that is not truncated', [{ reset: true, answer: { cursor: 9, lines: ['n'] } }], [false]],
    ['stays with a reset of the view that is truncated again', [{ reset: true, answer: { cursor: 9, truncated: true, lines: ['n'] } }], [true]],
  ])('the truncation notice %s', async (_name, steps, shown) => {
    const { controller } = tailAnswers({ cursor: 1, truncated: true, lines: batch('o', 3) }, ...steps.map((step) => step.answer));
    await controller.load({ reset: true });
    expect(controller.truncated).toBe(true);
    const seen: boolean[] = [];
    for (const step of steps) {
      await controller.load({ quiet: true, reset: step.reset });
      seen.push(controller.truncated);
    }
    expect(seen).toEqual(shown);
  });
});

describe('LogsController export', () => {
  const held = ['{"level":"info","message":"up"}', '{"level":"error","message":"down"}', 'raw'];
  it.each([
    ['no filter: every visible line', '', 'visible', held],
    ['text filter: the matching lines', 'down', 'filtered', [held[1]]],
  ])('%s', async (_name, text, kind, expected) => {
    const { controller } = tailAnswers({ file: '/tmp/brimvale/brimvale-2026-12-14.log', cursor: 1, lines: held });
    await controller.load({ reset: true });
    controller.setFilterText(text);
    const file = controller.exportFile(Date.UTC(2026, 11, 14, 6, 0, 0));
    expect(file.name).toBe(`brimvale-2026-12-14-${kind}-2026-12-14T06-00-00-000Z.log`);
    expect(file.text).toBe(expected.map((line) => `${line}\n`).join(''));
  });
});
