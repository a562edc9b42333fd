import { describe, expect, it, vi } from 'vitest';
import { LazyChunks } from './lazy-chunks';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

describe('chunks loaded on first use', () => {
  it('asks once, gives nothing until the chunk arrives, then re-renders', async () => {
    const logs = deferred<string>();
    const loaders = { logs: vi.fn(() => logs.promise), cron: vi.fn(async () => 'cron') };
    const onArrive = vi.fn();
    const chunks = new LazyChunks(loaders, onArrive);

    expect([chunks.get('logs'), chunks.get('logs')]).toEqual([undefined, undefined]);
    expect(loaders.logs).toHaveBeenCalledOnce();
    expect(loaders.cron).not.toHaveBeenCalled();

    logs.resolve('logs module');
    await vi.waitFor(() => expect(onArrive).toHaveBeenCalledWith('logs'));
    expect(chunks.get('logs')).toBe('logs module');
    expect([loaders.logs.mock.calls.length, onArrive.mock.calls.length]).toEqual([1, 1]);
  });

  it('leaves a failed chunk empty for good and the others working', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const loaders = { logs: vi.fn(async () => { throw new TypeError('Failed to fetch dynamically imported module'); }), cron: vi.fn(async () => 'cron') };
    const onArrive = vi.fn();
    const chunks = new LazyChunks(loaders, onArrive);

    chunks.get('logs');
    chunks.get('cron');
    await vi.waitFor(() => expect(onArrive).toHaveBeenCalledWith('cron'));
    await vi.waitFor(() => expect(console.error).toHaveBeenCalledOnce());
    expect([chunks.get('logs'), chunks.get('logs'), chunks.get('cron')]).toEqual([undefined, undefined, 'cron']);
    expect(loaders.logs).toHaveBeenCalledOnce();
    expect(onArrive).not.toHaveBeenCalledWith('logs');
    vi.restoreAllMocks();
  });
});
