import { describe, expect, it } from 'vitest';
import { shownText } from '../../i18n/i18n';
import { EMPTY_CRON_FORM, cronFormErrors, cronJobFromForm, formFromJob, type CronForm } from './cron-form';

const valid: CronForm = { ...EMPTY_CRON_FORM, name: 'Morning', payloadText: 'wake up' };

describe('the job form checks', () => {
  it.each<[string, Partial<CronForm>, Record<string, string>]>([
    ['a named system event every 30 minutes passes', {}, {}],
    ['a name of spaces', { name: '  ' }, { name: 'Name is required.' }],
    ['an empty system event', { payloadText: ' ' }, { payloadText: 'Text is required.' }],
    ['an empty agent turn', { payloadKind: 'agentTurn', payloadText: '' }, { payloadText: 'Message is required.' }],
    ['every 0', { everyAmount: '0' }, { everyAmount: 'Enter a whole number above 0.' }],
    ['every 1.5', { everyAmount: '1.5' }, { everyAmount: 'Enter a whole number above 0.' }],
    ['every nothing', { everyAmount: '' }, { everyAmount: 'Enter a whole number above 0.' }],
    ['at without a date', { scheduleKind: 'at', scheduleAt: '' }, { scheduleAt: 'Enter a valid date and time.' }],
    ['at with a date passes', { scheduleKind: 'at', scheduleAt: '2026-12-24T18:00' }, {}],
    ['a cron expression of 4 fields', { scheduleKind: 'cron', cronExpr: '0 9 * *' }, { cronExpr: 'A cron expression has 5 or 6 fields.' }],
    ['a cron expression of 7 fields', { scheduleKind: 'cron', cronExpr: '0 0 9 * * 1 2026' }, { cronExpr: 'A cron expression has 5 or 6 fields.' }],
    ['a cron expression of 5 fields passes', { scheduleKind: 'cron', cronExpr: ' 0  9 * * 1-5 ' }, {}],
    ['a timeout that is no whole number', { payloadKind: 'agentTurn', timeoutSeconds: 'soon' }, { timeoutSeconds: 'Enter whole seconds above 0, or leave it empty.' }],
    ['a timeout on a system event is ignored', { timeoutSeconds: 'soon' }, {}],
    ['delivery without a channel', { payloadKind: 'agentTurn', deliver: true, deliveryChannel: ' ' }, { deliveryChannel: 'Choose a channel.' }],
    ['the schedule of another kind is not checked', { scheduleKind: 'cron', cronExpr: '0 9 * * *', everyAmount: 'x' }, {}],
  ])('%s', (_name, change, expected) => {
    const errors = Object.entries(cronFormErrors({ ...valid, ...change })).map(([field, text]) => [field, shownText(text)]);
    expect(Object.fromEntries(errors)).toEqual(expected);
  });
});

describe('the job sent', () => {
  it.each<[string, Partial<CronForm>, Record<string, unknown>]>([
    ['every 2 hours, a system event in the main session', { everyAmount: '2', everyUnit: 'hours' }, {
      schedule: { kind: 'every', everyMs: 7_200_000 }, sessionTarget: 'main', payload: { kind: 'systemEvent', text: 'wake up' }, delivery: { mode: 'none' },
    }],
    ['a cron expression with its time zone, spaces tidied', { scheduleKind: 'cron', cronExpr: ' 0  9 * * 1-5', cronTz: 'Asia/Shanghai' }, {
      schedule: { kind: 'cron', expr: '0 9 * * 1-5', tz: 'Asia/Shanghai' },
    }],
    ['an agent turn delivered to a channel, in its own session', {
      payloadKind: 'agentTurn', timeoutSeconds: '90', deliver: true, deliveryChannel: 'telegram', deliveryTo: ' 42 ',
    }, {
      sessionTarget: 'isolated', payload: { kind: 'agentTurn', message: 'wake up', timeoutSeconds: 90 }, delivery: { mode: 'announce', channel: 'telegram', to: '42' },
    }],
    ['delivery is only for agent turns', { deliver: true, deliveryChannel: 'telegram' }, { delivery: { mode: 'none' } }],
  ])('%s', (_name, change, expected) => {
    expect(cronJobFromForm({ ...valid, ...change })).toMatchObject({ name: 'Morning', ...expected });
  });

  it('an "at" time is sent as an instant', () => {
    const job = cronJobFromForm({ ...valid, scheduleKind: 'at', scheduleAt: '2026-12-24T18:00' });
    expect(job.schedule).toEqual({ kind: 'at', at: new Date('2026-12-24T18:00').toISOString() });
  });

  it.each<[string, Partial<CronForm>]>([
    ['every 3 days', { everyAmount: '3', everyUnit: 'days' }],
    ['every 90 minutes', { everyAmount: '90', everyUnit: 'minutes' }],
    ['at a local time', { scheduleKind: 'at', scheduleAt: '2026-12-24T18:05' }],
    ['an agent turn with delivery', { payloadKind: 'agentTurn', timeoutSeconds: '30', deliver: true, deliveryChannel: 'slack', deliveryTo: 'C1' }],
  ])('editing gives back the form it came from: %s', (_name, change) => {
    const form = { ...valid, ...change };
    expect(formFromJob({ id: 'j', ...cronJobFromForm(form) })).toEqual(form);
  });
});
