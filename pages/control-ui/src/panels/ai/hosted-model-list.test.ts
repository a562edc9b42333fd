import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostedModelList, PRIMARY_REPROBE_INTERVAL_MS, PRIMARY_REPROBE_TIMEOUT_MS, optionsFromModelList } from './hosted-model-list';

const HOSTS = { primary: 'primary.test', fallback: 'fallback.test' };
const PRIMARY_URL = 'https://primary.test/v1/models';
const FALLBACK_URL = 'https://fallback.test/v1/models';

type Answer = { status: number; body?: unknown } | 'unreachable' | 'hang';

// A fetch that answers per URL from a script of answers (the last repeats).
function fakeFetch(script: Record<string, Answer[]>) {
  const calls: { url: string; init?: RequestInit }[] = [];
  const fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = String(input);
    calls.push({ url, init });
    const answers = script[url] ?? ['unreachable'];
    const answer = answers.length > 1 ? answers.shift()! : answers[0];
    if (answer === 'unreachable') throw new TypeError('Failed to fetch');
    if (answer === 'hang') {
      return new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
    }
    return new Response(JSON.stringify(answer.body ?? {}), { status: answer.status });
  });
  return { fetch: fetch as unknown as typeof globalThis.fetch, calls };
}

const listing = (...ids: unknown[]) => ({ status: 200, body: { object: 'list', data: ids.map((id) => ({ id, object: 'model' })) } });

function makeList(script: Record<string, Answer[]>) {
  const { fetch, calls } = fakeFetch(script);
  const onChange = vi.fn();
  return { list: new HostedModelList({ fetch, hosts: HOSTS, onChange }), calls, onChange };
}

describe('the hosted model list', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('reads the list of the primary host, one option per text id, without credentials', async () => {
    const { list, calls, onChange } = makeList({ [PRIMARY_URL]: [listing('qwen-max', 'kimi-k2', 'qwen-max', 7)] });
    await list.load();
    expect(list.models.map((model) => model.id)).toEqual(['qwen-max', 'kimi-k2']);
    expect([list.activeHost, list.error, list.loading, list.reprobing]).toEqual(['primary.test', null, false, false]);
    expect(calls).toEqual([{ url: PRIMARY_URL, init: { method: 'GET', credentials: 'omit' } }]);
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it('runs one load at a time', async () => {
    const { list, calls } = makeList({ [PRIMARY_URL]: [listing('a')] });
    const first = list.load();
    expect(list.load()).toBe(first);
    expect(list.loading).toBe(true);
    await first;
    expect(calls).toHaveLength(1);
  });

  const fallbackRows: [string, Answer][] = [
    ['an unreachable primary host', 'unreachable'],
    ['a primary host answering 502', { status: 502 }],
  ];
  it.each(fallbackRows)('%s hands over to the fallback host at once', async (_name, primaryAnswer) => {
    const { list, calls } = makeList({ [PRIMARY_URL]: [primaryAnswer], [FALLBACK_URL]: [listing('glm-4.6')] });
    await list.load();
    expect(calls.map((call) => call.url)).toEqual([PRIMARY_URL, FALLBACK_URL]);
    expect([list.activeHost, list.error, list.reprobing]).toEqual(['fallback.test', null, true]);
    expect(list.models.map((model) => model.id)).toEqual(['glm-4.6']);
  });

  it('keeps the fallback host\'s failure text, and a later load stays on the fallback host', async () => {
    const { list, calls } = makeList({ [PRIMARY_URL]: ['unreachable'], [FALLBACK_URL]: [{ status: 503 }, 'unreachable'] });
    await list.load();
    expect([list.error, list.models]).toEqual(['HTTP 503', []]);
    await list.reload();
    expect(list.error).toBe('Failed to fetch');
    expect(calls.map((call) => call.url)).toEqual([PRIMARY_URL, FALLBACK_URL, FALLBACK_URL]);
  });

  it('probes the primary host every five minutes and goes back to it once it answers', async () => {
    const { list, calls } = makeList({
      [PRIMARY_URL]: ['unreachable', { status: 500 }, 'hang', listing('a')],
      [FALLBACK_URL]: [listing('a')],
    });
    await list.load();
    await list.load();
    expect(vi.getTimerCount()).toBe(1);
    const probes = () => calls.slice(3).map((call) => call.url);

    await vi.advanceTimersByTimeAsync(PRIMARY_REPROBE_INTERVAL_MS - 1);
    expect(probes()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(list.activeHost).toBe('fallback.test');
    expect(calls.at(-1)?.init).toMatchObject({ method: 'GET', signal: expect.any(AbortSignal) });

    // A probe that hangs is given up after five seconds.
    await vi.advanceTimersByTimeAsync(PRIMARY_REPROBE_INTERVAL_MS);
    const hanging = calls.at(-1)!.init!.signal!;
    await vi.advanceTimersByTimeAsync(PRIMARY_REPROBE_TIMEOUT_MS);
    expect([hanging.aborted, list.activeHost]).toEqual([true, 'fallback.test']);

    await vi.advanceTimersByTimeAsync(PRIMARY_REPROBE_INTERVAL_MS - PRIMARY_REPROBE_TIMEOUT_MS);
    expect([list.activeHost, list.reprobing, vi.getTimerCount()]).toEqual(['primary.test', false, 0]);
    expect(probes()).toEqual([PRIMARY_URL, PRIMARY_URL, PRIMARY_URL]);
  });

  it('reads odd answers as an empty list', () => {
    for (const body of [null, [], { data: 'x' }, { data: [null, { id: '' }, { name: 'x' }] }]) expect(optionsFromModelList(body)).toEqual([]);
  });
});
