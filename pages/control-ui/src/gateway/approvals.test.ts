import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { APPROVAL_EXPIRY_GRACE_MS, armApprovalRemoval, parseApproval, type ApprovalTimer } from './approvals';

const DAY_MS = 24 * 60 * 60 * 1000;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function entryExpiringIn(ms: number) {
  const now = Date.now();
  return parseApproval('exec', { id: 'a', createdAtMs: now, expiresAtMs: now + ms, request: { command: 'ls' } })!;
}

describe('the removal of an expired approval', () => {
  it.each([
    { name: 'a near expiry', expiresInMs: 60_000 },
    { name: 'an expiry just under the longest timer', expiresInMs: 2 ** 31 - 1 - APPROVAL_EXPIRY_GRACE_MS },
    { name: 'an expiry 30 days ahead, past the longest timer', expiresInMs: 30 * DAY_MS },
    { name: 'an expiry a year ahead', expiresInMs: 365 * DAY_MS },
  ])('$name: due after its expiry and grace, not before', async ({ expiresInMs }) => {
    const timers = new Set<ApprovalTimer>();
    const onDue = vi.fn();
    armApprovalRemoval(entryExpiringIn(expiresInMs), timers, onDue);
    await vi.advanceTimersByTimeAsync(expiresInMs + APPROVAL_EXPIRY_GRACE_MS - 1);
    expect(onDue).not.toHaveBeenCalled();
    expect(timers.size).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(onDue).toHaveBeenCalledTimes(1);
    expect(timers.size).toBe(0);
  });

  it('an entry already past its expiry is due at once', async () => {
    const onDue = vi.fn();
    armApprovalRemoval(entryExpiringIn(-DAY_MS), new Set(), onDue);
    await vi.advanceTimersByTimeAsync(0);
    expect(onDue).toHaveBeenCalledTimes(1);
  });
});
