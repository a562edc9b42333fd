// A connection whose token lacks operator.read: each view shows the
// missing-scope text with its subject instead of its data. One row a view:
// its route, the method the gateway refuses, the subject.
import { describe, expect, it } from 'vitest';
import { browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';

const TOKEN = 'missing-scope-token';
const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

const MISSING_SCOPE = { code: 'INVALID_REQUEST', message: 'missing scope: operator.read', details: { code: 'AUTH_UNAUTHORIZED' } };

const ROWS: [route: string, method: string, subject: string][] = [
  ['/channels', 'channels.status', 'channel status'],
];

// Only a guard against a hang on a loaded machine.
describe('views on a connection without operator.read', { timeout: 90_000 }, () => {
  it.each(ROWS)('%s (%s refused) names the %s', async (route, method, subject) => {
    await gateway().control('PUT', '/scenario', { responses: { [method]: { error: MISSING_SCOPE } } });
    const ui = await open(`${route}#token=${TOKEN}`);
    try {
      await expect.poll(() => ui.page.locator('.view .callout--danger').first().textContent(), { timeout: 20_000 })
        .toBe(`This connection is missing operator.read, so ${subject} cannot be loaded yet.`);
    } finally {
      await ui.close();
      await gateway().control('PUT', '/scenario', {});
    }
  });
});
