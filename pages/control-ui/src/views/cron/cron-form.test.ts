import { describe, expect, it } from 'vitest';
import { shownText } from '../../i18n/i18n';
import { formFollowingStored } from '../follow-stored';
import { EMPTY_CRON_FORM, cronEditErrors, cronFormErrors, cronJobFromForm, cronPatchFromForm, formFromJob, type CronForm } from './cron-form';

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
    // The longest interval is 36,500 days, in any unit; longer ones would make the next run no date.
    ['every 36500 days passes', { everyAmount: '36500', everyUnit: 'days' }, {}],
    ['every 876000 hours passes', { everyAmount: '876000', everyUnit: 'hours' }, {}],
    ['every 36501 days', { everyAmount: '36501', everyUnit: 'days' }, { everyAmount: 'An interval can be at most 36,500 days (about 100 years).' }],
    ['every 100000000 days', { everyAmount: '100000000', everyUnit: 'days' }, { everyAmount: 'An interval can be at most 36,500 days (about 100 years).' }],
    ['every 99999999999999999999 seconds', { everyAmount: '99999999999999999999', everyUnit: 'seconds' }, { everyAmount: 'An interval can be at most 36,500 days (about 100 years).' }],
    ['a timeout of 7 days passes', { payloadKind: 'agentTurn', timeoutSeconds: '604800' }, {}],
    ['a timeout past 7 days', { payloadKind: 'agentTurn', timeoutSeconds: '604801' }, { timeoutSeconds: 'A time-out can be at most 604,800 seconds (7 days).' }],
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
    ['every 90 seconds', { everyAmount: '90', everyUnit: 'seconds' }],
    ['at a local time with seconds', { scheduleKind: 'at', scheduleAt: '2026-12-24T18:05:30' }],
    ['at a local time', { scheduleKind: 'at', scheduleAt: '2026-12-24T18:05' }],
    ['an agent turn with delivery', { payloadKind: 'agentTurn', timeoutSeconds: '30', deliver: true, deliveryChannel: 'slack', deliveryTo: 'C1' }],
  ])('editing gives back the form it came from: %s', (_name, change) => {
    const form = { ...valid, ...change };
    expect(formFromJob({ id: 'j', ...cronJobFromForm(form) })).toEqual(form);
  });
});

// A job made elsewhere, with members the form does not know and values it could not show before.
const STORED = {
  id: 'elsewhere',
  name: 'Digest',
  enabled: false,
  schedule: { kind: 'every', everyMs: 90_000, anchorMs: 5 },
  sessionTarget: 'isolated',
  wakeMode: 'next-heartbeat',
  payload: { kind: 'agentTurn', message: 'sum up', model: 'gpt-x', thinking: 'high', timeoutSeconds: 1.5 },
  delivery: { mode: 'announce', channel: 'telegram', to: '42', bestEffort: true },
};

describe('an edit of a stored job', () => {
  const edited = (change: Partial<CronForm>, job: Record<string, unknown> = STORED) => {
    const before = formFromJob(job);
    return { before, form: { ...before, ...change } };
  };

  it('shows what the form cannot round exactly: 90 s as seconds, a one-shot time with its seconds', () => {
    expect(formFromJob(STORED)).toMatchObject({ everyAmount: '90', everyUnit: 'seconds' });
    const at = '2026-12-24T18:05:30.000Z';
    const form = formFromJob({ ...STORED, schedule: { kind: 'at', at } });
    expect(cronJobFromForm({ ...form, timeoutSeconds: '' }).schedule).toEqual({ kind: 'at', at });
  });

  it.each<[string, Partial<CronForm>, Record<string, unknown>]>([
    ['nothing changed sends nothing', {}, {}],
    ['a rename sends the name only', { name: ' Daily digest ' }, { name: 'Daily digest' }],
    ['an enable sends enabled only', { enabled: true }, { enabled: true }],
    ['a new message keeps the model, thinking and timeout', { payloadText: 'sum up briefly' }, {
      payload: { kind: 'agentTurn', message: 'sum up briefly', model: 'gpt-x', thinking: 'high', timeoutSeconds: 1.5 },
    }],
    ['a new interval keeps the anchor', { everyAmount: '2', everyUnit: 'minutes' }, { schedule: { kind: 'every', everyMs: 120_000, anchorMs: 5 } }],
    ['another channel keeps best effort', { deliveryChannel: 'slack', deliveryTo: '' }, { delivery: { mode: 'announce', channel: 'slack', bestEffort: true } }],
    ['delivery off keeps best effort', { deliver: false }, { delivery: { mode: 'none', bestEffort: true } }],
    ['a system event in place of the agent turn: a payload of its kind, the main session, no delivery', { payloadKind: 'systemEvent', payloadText: 'ping' }, {
      payload: { kind: 'systemEvent', text: 'ping' }, sessionTarget: 'main', delivery: { mode: 'none', bestEffort: true },
    }],
    ['a schedule switched away and back is no change', { scheduleKind: 'every', cronExpr: '0 9 * * *' }, {}],
  ])('%s', (_name, change, patch) => {
    const { before, form } = edited(change);
    expect(cronEditErrors(before, form)).toEqual({});
    expect(cronPatchFromForm(before, form, STORED)).toEqual(patch);
  });

  it('adds no delivery to a job that had none', () => {
    const job = { ...STORED, delivery: undefined };
    const { before, form } = edited({ name: 'x' }, job);
    expect(cronPatchFromForm(before, form, job)).toEqual({ name: 'x' });
  });

  it.each<[string, Partial<CronForm>, string[]]>([
    ['a stored timeout the checks would refuse, left as it was', { name: 'x' }, []],
    ['that timeout typed anew', { timeoutSeconds: '2.5' }, ['timeoutSeconds']],
    ['a name emptied', { name: ' ' }, ['name']],
    ['a system event chosen, its text not yet filled', { payloadKind: 'systemEvent', payloadText: '' }, ['payloadText']],
    ['a cron schedule chosen, no expression yet', { scheduleKind: 'cron' }, ['cronExpr']],
  ])('checks what the user changed: %s', (_name, change, fields) => {
    const { before, form } = edited(change);
    expect(Object.keys(cronEditErrors(before, form))).toEqual(fields);
  });

  it('follows the job changed elsewhere in every field the user has not touched', () => {
    const before = formFromJob(STORED);
    const typed = { ...before, name: 'typed' };
    const updated = formFromJob({ ...STORED, enabled: true, name: 'renamed elsewhere', payload: { ...STORED.payload, message: 'new' } });
    expect(formFollowingStored(before, typed, updated)).toEqual({ ...updated, name: 'typed' });
    expect(formFollowingStored(before, before, updated)).toBe(updated);
  });
});
