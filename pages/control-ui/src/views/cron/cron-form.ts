// The job form: its fields as the controls hold them (texts), the checks
// before anything is sent, and the job the gateway receives. A system event
// runs in the main session, an agent turn in a session of its own; only an
// agent turn delivers its answer to a channel.
import { ownText, type OwnText } from '../../i18n/i18n';
import { asObject, asText } from '../json-values';

export type ScheduleKind = 'at' | 'every' | 'cron';
export type PayloadKind = 'systemEvent' | 'agentTurn';
export type EveryUnit = 'minutes' | 'hours' | 'days';

export interface CronForm {
  name: string;
  description: string;
  agentId: string;
  enabled: boolean;
  scheduleKind: ScheduleKind;
  /** A local date and time as a datetime-local control gives it ("2026-12-14T08:30"). */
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

const UNIT_MS: Record<EveryUnit, number> = { minutes: 60_000, hours: 3_600_000, days: 86_400_000 };

const wholeAboveZero = (text: string) => /^\d+$/.test(text.trim()) && Number(text.trim()) > 0;

/** The form's problems by field; empty when the job may be sent. */
export function cronFormErrors(form: CronForm): CronFormErrors {
  const errors: CronFormErrors = {};
  if (form.name.trim() === '') errors.name = ownText('cron.errors.nameRequired');
  if (form.scheduleKind === 'at' && !Number.isFinite(Date.parse(form.scheduleAt))) errors.scheduleAt = ownText('cron.errors.scheduleAt');
  if (form.scheduleKind === 'every' && !wholeAboveZero(form.everyAmount)) errors.everyAmount = ownText('cron.errors.everyAmount');
  if (form.scheduleKind === 'cron') {
    const fields = form.cronExpr.trim().split(/\s+/).filter(Boolean).length;
    if (fields !== 5 && fields !== 6) errors.cronExpr = ownText('cron.errors.cronExpr');
  }
  if (form.payloadText.trim() === '') {
    errors.payloadText = ownText(form.payloadKind === 'systemEvent' ? 'cron.errors.textRequired' : 'cron.errors.messageRequired');
  }
  if (form.payloadKind === 'agentTurn' && form.timeoutSeconds.trim() !== '' && !wholeAboveZero(form.timeoutSeconds)) {
    errors.timeoutSeconds = ownText('cron.errors.timeout');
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

// "2026-12-14T08:30" in local time, as a datetime-local control shows it.
function localDateTime(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

function everyFields(everyMs: number): Pick<CronForm, 'everyAmount' | 'everyUnit'> {
  for (const unit of ['days', 'hours', 'minutes'] as const) {
    if (everyMs % UNIT_MS[unit] === 0) return { everyAmount: String(everyMs / UNIT_MS[unit]), everyUnit: unit };
  }
  return { everyAmount: String(Math.max(1, Math.round(everyMs / UNIT_MS.minutes))), everyUnit: 'minutes' };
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
    ...(typeof schedule.everyMs === 'number' && schedule.everyMs > 0 ? everyFields(schedule.everyMs) : {}),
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
