import { describe, expect, it } from 'vitest';
import { shownText } from '../../i18n/i18n';
import { fakeViewApp, gatewayError } from '../../../test/support/views/fake-view-app';
import { DebugController, parseCallParams, securityAuditSummary } from './controller';

function snapshots() {
  return fakeViewApp()
    .answer('status', { version: '1', securityAudit: { summary: { critical: 1, warn: 2, info: 0 } } })
    .answer('health', { ok: true })
    .answer('models.list', { models: [{ id: 'm1' }] })
    .answer('last-heartbeat', { ts: 5 });
}

describe('DebugController.load', () => {
  it('loads the four snapshots', async () => {
    const client = snapshots();
    const controller = new DebugController(client.app);
    expect(await controller.load()).toBe(true);
    expect(client.requests.map((r) => r.method).sort()).toEqual(['health', 'last-heartbeat', 'models.list', 'status']);
    expect([controller.models, controller.heartbeat, controller.error]).toEqual([[{ id: 'm1' }], { ts: 5 }, null]);
  });

  it('a poll while a load is running is skipped', async () => {
    const client = snapshots();
    const held = client.defer('status');
    const controller = new DebugController(client.app);
    const first = controller.load();
    expect(await controller.load()).toBe(false);
    held.resolve({});
    await first;
    expect(client.paramsOf('status')).toHaveLength(1);
  });

  it('one failed snapshot shows its text and keeps the others', async () => {
    const controller = new DebugController(snapshots().fail('last-heartbeat', gatewayError('UNAVAILABLE', 'no heartbeat yet')).app);
    await controller.load();
    expect([controller.error, controller.models]).toEqual(['no heartbeat yet', [{ id: 'm1' }]]);
  });
});

describe('securityAuditSummary', () => {
  it.each([
    ['summary counts', { securityAudit: { summary: { critical: 1, warn: 2, info: 3 } } }, { critical: 1, warn: 2, info: 3 }],
    ['counted from findings', { securityAudit: { findings: [{ severity: 'warn' }, { severity: 'warn' }, { severity: 'critical' }] } }, { critical: 1, warn: 2, info: 0 }],
    ['no audit', { version: '1' }, null],
    ['no status', null, null],
  ])('%s', (_name, snapshot, expected) => {
    expect(securityAuditSummary(snapshot)).toEqual(expected);
  });
});

describe('manual call', () => {
  it.each([
    ['empty is no parameters', '  ', { params: {} }],
    ['an object', '{"limit": 5}', { params: { limit: 5 } }],
    ['an array', '[1]', { error: { key: 'debug.call.paramsNotObject' } }],
    ['a number', '5', { error: { key: 'debug.call.paramsNotObject' } }],
  ])('parseCallParams: %s', (_name, text, expected) => {
    expect(parseCallParams(text)).toEqual(expected);
  });

  it('parameters that do not parse are shown and not sent', async () => {
    const client = fakeViewApp().answer('sessions.list', { sessions: [] });
    const controller = new DebugController(client.app);
    controller.setCall({ method: 'sessions.list', params: '{limit: 5' });
    await controller.call();
    expect(shownText(controller.callError!)).toMatch(/^The parameters are not valid JSON: /);
    expect(client.requests).toEqual([]);
    controller.setCall({ params: '{"limit": 5}' });
    await controller.call();
    expect([client.requests, controller.callResult, controller.callError]).toEqual([
      [{ method: 'sessions.list', params: { limit: 5 } }], '{\n  "sessions": []\n}', null,
    ]);
  });

  it('a refused call shows the gateway\'s text', async () => {
    const controller = new DebugController(fakeViewApp().fail('nope', gatewayError('INVALID_REQUEST', 'unknown method: nope')).app);
    controller.setCall({ method: 'nope' });
    await controller.call();
    expect([controller.callError, controller.callResult]).toEqual(['unknown method: nope', null]);
  });
});
