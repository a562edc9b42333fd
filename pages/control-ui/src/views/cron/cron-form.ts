// The job form: its fields as the controls hold them (texts), the checks
// before anything is sent, and the job the gateway receives: a new job
// whole, an edited one as a patch of what the user changed (a value the form
// cannot show, a member it does not know, and a field changed elsewhere
// meanwhile are then left as the gateway holds them). A system event
// runs in the main session, an agent turn in a session of its own; only an
// agent turn delivers its answer to a channel.
import { ownText, type OwnText } from '../../i18n/i18n';
import { asObject, asText } from '../json-values';

export type ScheduleKind = 'at' | 'every' | 'cron';
export type PayloadKind = 'systemEvent' | 'agentTurn';
export type EveryUnit = 'seconds' | 'minutes' | 'hours' | 'days';

export interface CronForm {
  name: string;
  description: string;
  agentId: string;
  enabled: boolean;
  scheduleKind: ScheduleKind;
  /** A local date and time as a datetime-local control gives it ("2026-12-14T08:30", or with seconds "2026-12-14T08:30:15"). */
  scheduleAt: string;
  everyAmount: string;
  everyUnit: EveryUnit;
  cronExpr: string;
  cronTz: string;
  wakeMode: 'now' | 'next-heartbeat';
  payloadKind: PayloadKind;
  payloadText: string;
  timeoutSeconds: string;
  deliver: boolean;
  deliveryChannel: string;
  deliveryTo: string;
}

export const EMPTY_CRON_FORM: CronForm = {
  name: '',
  description: '',
  agentId: '',
  enabled: true,
  scheduleKind: 'every',
  scheduleAt: '',
  everyAmount: '30',
  everyUnit: 'minutes',
  cronExpr: '',
  cronTz: '',
  wakeMode: 'now',
  payloadKind: 'systemEvent',
  payloadText: '',
  timeoutSeconds: '',
  deliver: false,
  deliveryChannel: 'last',
  deliveryTo: '',
};

/** The form's problems by field, each kept by key so it follows the locale. */
export type CronFormErrors = Partial<Record<keyof CronForm, OwnText>>;

const UNIT_MS: Record<EveryUnit, number> = { seconds: 1_000, minutes: 60_000, hours: 3_600_000, days: 86_400_000 };

const wholeAboveZero = (text: string) => /^\d+$/.test(text.trim()) && Number(text.trim()) > 0;

/**
 * The longest interval the form sends: 36,500 days (about 100 years). Every
 * next run it gives stays a date for ages to come, where an interval near
 * the last date (100,000,000 days) makes the next run no date at all.
 */
export const MAX_EVERY_MS = 36_500 * UNIT_MS.days;
/** The longest time-out the form sends: 7 days, in seconds (a timer of the gateway holds it). */
export const MAX_TIMEOUT_SECONDS = 7 * 86_400;

/** The form's problems by field; empty when the job may be sent. */
export function cronFormErrors(form: CronForm): CronFormErrors {
  const errors: CronFormErrors = {};
  if (form.name.trim() === '') errors.name = ownText('cron.errors.nameRequired');
  if (form.scheduleKind === 'at' && !Number.isFinite(Date.parse(form.scheduleAt))) errors.scheduleAt = ownText('cron.errors.scheduleAt');
  if (form.scheduleKind === 'every') {
    if (!wholeAboveZero(form.everyAmount)) errors.everyAmount = ownText('cron.errors.everyAmount');
    else if (Number(form.everyAmount.trim()) * UNIT_MS[form.everyUnit] > MAX_EVERY_MS) errors.everyAmount = ownText('cron.errors.everyTooLong');
  }
  if (form.scheduleKind === 'cron') {
    const fields = form.cronExpr.trim().split(/\s+/).filter(Boolean).length;
    if (fields !== 5 && fields !== 6) errors.cronExpr = ownText('cron.errors.cronExpr');
  }
  if (form.payloadText.trim() === '') {
    errors.payloadText = ownText(form.payloadKind === 'systemEvent' ? 'cron.errors.textRequired' : 'cron.errors.messageRequired');
  }
  if (form.payloadKind === 'agentTurn' && form.timeoutSeconds.trim() !== '') {
    if (!wholeAboveZero(form.timeoutSeconds)) errors.timeoutSeconds = ownText('cron.errors.timeout');
    else if (Number(form.timeoutSeconds.trim()) > MAX_TIMEOUT_SECONDS) errors.timeoutSeconds = ownText('cron.errors.timeoutTooLong');
  }
  if (form.payloadKind === 'agentTurn' && form.deliver && form.deliveryChannel.trim() === '') errors.deliveryChannel = ownText('cron.errors.channel');
  return errors;
}

function scheduleOf(form: CronForm) {
  if (form.scheduleKind === 'at') return { kind: 'at' as const, at: new Date(form.scheduleAt).toISOString() };
  if (form.scheduleKind === 'every') return { kind: 'every' as const, everyMs: Number(form.everyAmount.trim()) * UNIT_MS[form.everyUnit] };
  const tz = form.cronTz.trim();
  return { kind: 'cron' as const, expr: form.cronExpr.trim().split(/\s+/).join(' '), ...(tz ? { tz } : {}) };
}

function payloadOf(form: CronForm) {
  const text = form.payloadText.trim();
  if (form.payloadKind === 'systemEvent') return { kind: 'systemEvent' as const, text };
  const timeout = form.timeoutSeconds.trim();
  return { kind: 'agentTurn' as const, message: text, ...(timeout ? { timeoutSeconds: Number(timeout) } : {}) };
}

/** The job to send with "cron.add" (or as the patch of "cron.update"); call only when `cronFormErrors` is empty. */
export function cronJobFromForm(form: CronForm) {
  const agentTurn = form.payloadKind === 'agentTurn';
  const to = form.deliveryTo.trim();
  return {
    name: form.name.trim(),
    description: form.description.trim(),
    agentId: form.agentId.trim() || null,
    enabled: form.enabled,
    schedule: scheduleOf(form),
    sessionTarget: agentTurn ? 'isolated' : 'main',
    wakeMode: form.wakeMode,
    payload: payloadOf(form),
    delivery: agentTurn && form.deliver ? { mode: 'announce', channel: form.deliveryChannel.trim(), ...(to ? { to } : {}) } : { mode: 'none' },
  };
}

// "2026-12-14T08:30" in local time, as a datetime-local control shows it;
// with its seconds when it has any, so that they are not lost.
function localDateTime(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, '0');
  const seconds = d.getSeconds() === 0 ? '' : `:${pad(d.getSeconds())}`;
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}${seconds}`;
}

// The largest unit that shows the interval exactly. A part of a second is
// shown rounded, and stays as stored unless the schedule is edited.
function everyFields(everyMs: number): Pick<CronForm, 'everyAmount' | 'everyUnit'> {
  for (const unit of ['days', 'hours', 'minutes', 'seconds'] as const) {
    if (everyMs % UNIT_MS[unit] === 0) return { everyAmount: String(everyMs / UNIT_MS[unit]), everyUnit: unit };
  }
  return { everyAmount: String(Math.max(1, Math.round(everyMs / UNIT_MS.seconds))), everyUnit: 'seconds' };
}

type Json = Record<string, unknown>;

/** The form filled from a job of the list, for editing it. */
export function formFromJob(job: Json): CronForm {
  const schedule = asObject(job.schedule);
  const payload = asObject(job.payload);
  const delivery = asObject(job.delivery);
  const payloadKind: PayloadKind = payload.kind === 'agentTurn' ? 'agentTurn' : 'systemEvent';
  const at = Date.parse(asText(schedule.at));
  return {
    ...EMPTY_CRON_FORM,
    name: asText(job.name),
    description: asText(job.description),
    agentId: asText(job.agentId),
    enabled: job.enabled !== false,
    scheduleKind: schedule.kind === 'at' || schedule.kind === 'cron' ? schedule.kind : 'every',
    scheduleAt: Number.isFinite(at) ? localDateTime(at) : '',
    ...(typeof schedule.everyMs === 'number' && Number.isFinite(schedule.everyMs) && schedule.everyMs > 0 ? everyFields(schedule.everyMs) : {}),
    cronExpr: asText(schedule.expr),
    cronTz: asText(schedule.tz),
    wakeMode: job.wakeMode === 'next-heartbeat' ? 'next-heartbeat' : 'now',
    payloadKind,
    payloadText: payloadKind === 'agentTurn' ? asText(payload.message) : asText(payload.text),
    timeoutSeconds: typeof payload.timeoutSeconds === 'number' ? String(payload.timeoutSeconds) : '',
    deliver: delivery.mode === 'announce',
    deliveryChannel: asText(delivery.channel) || 'last',
    deliveryTo: asText(delivery.to),
  };
}

// ---- an edit: what the user changed, as a patch of the job

type Part = 'name' | 'description' | 'agentId' | 'enabled' | 'wakeMode' | 'schedule' | 'payload' | 'delivery';

// What each part of the job is, as the form shows it: a part is changed when this differs.
const PART_SHOWN: Record<Part, (form: CronForm) => unknown[]> = {
  name: (f) => [f.name],
  description: (f) => [f.description],
  agentId: (f) => [f.agentId],
  enabled: (f) => [f.enabled],
  wakeMode: (f) => [f.wakeMode],
  schedule: (f) => [f.scheduleKind, ...(f.scheduleKind === 'at' ? [f.scheduleAt] : f.scheduleKind === 'every' ? [f.everyAmount, f.everyUnit] : [f.cronExpr, f.cronTz])],
  payload: (f) => [f.payloadKind, f.payloadText, ...(f.payloadKind === 'agentTurn' ? [f.timeoutSeconds] : [])],
  delivery: (f) => (f.payloadKind === 'agentTurn' && f.deliver ? [f.deliveryChannel, f.deliveryTo] : []),
};

// The fields that choose what the others of their part mean: when one
// changed, every field of the part is the user's to fill.
const KIND_FIELDS: Partial<Record<keyof CronForm, (keyof CronForm)[]>> = {
  scheduleAt: ['scheduleKind'], everyAmount: ['scheduleKind'], cronExpr: ['scheduleKind'],
  payloadText: ['payloadKind'], timeoutSeconds: ['payloadKind'], deliveryChannel: ['payloadKind', 'deliver'],
};

/** The parts of the job the user changed, from the form as filled (`before`) to the form now. */
export function changedParts(before: CronForm, form: CronForm): Set<Part> {
  const parts = Object.keys(PART_SHOWN) as Part[];
  return new Set(parts.filter((part) => JSON.stringify(PART_SHOWN[part](before)) !== JSON.stringify(PART_SHOWN[part](form))));
}

/**
 * An edit's problems: those of the fields the user changed, or must fill
 * after choosing another kind (a stored value left as it was, even one the
 * checks would refuse, is sent back as stored).
 */
export function cronEditErrors(before: CronForm, form: CronForm): CronFormErrors {
  const changed = (field: keyof CronForm) => form[field] !== before[field];
  const counts = (field: keyof CronForm) => changed(field) || (KIND_FIELDS[field] ?? []).some(changed);
  return Object.fromEntries(Object.entries(cronFormErrors(form)).filter(([field]) => counts(field as keyof CronForm))) as CronFormErrors;
}

function without(record: Json, ...members: string[]): Json {
  return Object.fromEntries(Object.entries(record).filter(([member]) => !members.includes(member)));
}

// A changed part sent whole, keeping the members of the stored one the form
// does not know (a payload's model, a delivery's bestEffort); those of
// another kind go with the kind. A field of the part the user left as filled
// keeps its stored text as it was (spaces and line ends the form trims).
function keptTexts(made: Json, stored: Json, untouched: Record<string, boolean>): Json {
  const kept = Object.entries(untouched).filter(([member, left]) => left && typeof stored[member] === 'string');
  return { ...made, ...Object.fromEntries(kept.map(([member]) => [member, stored[member]])) };
}

function scheduleEdited(before: CronForm, form: CronForm, stored: Json): Json {
  const schedule = scheduleOf(form);
  if (stored.kind !== schedule.kind) return schedule;
  const tzLeft = form.cronTz === before.cronTz && schedule.kind === 'cron';
  const made = { ...without(stored, 'tz'), ...schedule, ...(tzLeft && typeof stored.tz === 'string' ? { tz: stored.tz } : {}) };
  return keptTexts(made, stored, { expr: form.cronExpr === before.cronExpr });
}

function payloadEdited(before: CronForm, form: CronForm, stored: Json): Json {
  const payload = payloadOf(form);
  if (stored.kind !== payload.kind) return payload;
  const made = { ...without(stored, 'timeoutSeconds'), ...payload };
  return keptTexts(made, stored, { [payload.kind === 'agentTurn' ? 'message' : 'text']: form.payloadText === before.payloadText });
}

function deliveryEdited(before: CronForm, form: CronForm, stored: Json): Json {
  const kept = without(stored, 'mode', 'channel', 'to');
  if (form.payloadKind !== 'agentTurn' || !form.deliver) return { ...kept, mode: 'none' };
  const to = form.deliveryTo.trim();
  const made = { ...kept, mode: 'announce', channel: form.deliveryChannel.trim(), ...(to ? { to } : {}) };
  if (stored.mode !== 'announce') return made;
  return keptTexts(made, stored, { channel: form.deliveryChannel === before.deliveryChannel, to: form.deliveryTo === before.deliveryTo });
}

/**
 * The patch of "cron.update" for an edit: only the parts the user changed
 * from the form as filled from `job`; empty when nothing changed. Call only
 * when `cronEditErrors` is empty.
 */
export function cronPatchFromForm(before: CronForm, form: CronForm, job: Json): Json {
  const changed = changedParts(before, form);
  const whole = (part: Part) => changed.has(part);
  const patch: Json = {};
  if (whole('name')) patch.name = form.name.trim();
  if (whole('description')) patch.description = form.description.trim();
  if (whole('agentId')) patch.agentId = form.agentId.trim() || null;
  if (whole('enabled')) patch.enabled = form.enabled;
  if (whole('wakeMode')) patch.wakeMode = form.wakeMode;
  if (whole('schedule')) patch.schedule = scheduleEdited(before, form, asObject(job.schedule));
  if (whole('payload')) {
    patch.payload = payloadEdited(before, form, asObject(job.payload));
    if (form.payloadKind !== before.payloadKind) patch.sessionTarget = form.payloadKind === 'agentTurn' ? 'isolated' : 'main';
  }
  if (whole('delivery')) patch.delivery = deliveryEdited(before, form, asObject(job.delivery));
  return patch;
}
