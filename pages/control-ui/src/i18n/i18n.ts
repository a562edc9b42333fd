// The page's one i18n manager. English is part of this chunk (index.html
// preloads it); every other locale is a chunk of its own, fetched on first use.
import { usableStorage } from '../settings/browser-storage';
import { I18nManager, type LocaleLoader } from './i18n-manager';
import type { LocaleId } from './locales';
import type { TranslationParams } from './translate';

const LOCALE_CHUNKS: Record<Exclude<LocaleId, 'en'>, LocaleLoader> = {
  'zh-CN': () => import('./locales/zh-CN'),
  'zh-TW': () => import('./locales/zh-TW'),
  'pt-BR': () => import('./locales/pt-BR'),
  de: () => import('./locales/de'),
  es: () => import('./locales/es'),
  'ja-JP': () => import('./locales/ja-JP'),
  ko: () => import('./locales/ko'),
  fr: () => import('./locales/fr'),
  tr: () => import('./locales/tr'),
  uk: () => import('./locales/uk'),
  id: () => import('./locales/id'),
  pl: () => import('./locales/pl'),
};

export const i18n = new I18nManager({
  loaders: LOCALE_CHUNKS,
  storage: () => usableStorage('localStorage'),
  browserLanguage: () => globalThis.navigator?.language ?? '',
});

export const t = (key: string, params?: TranslationParams): string => i18n.t(key, params);

/** The text of `key` in the form its plural rules give `count` ("1 session", "2 sessions"). */
export const tCount = (key: string, count: number, params?: TranslationParams): string => i18n.tCount(key, count, params);

// One formatter per locale and form: building one costs far more than using
// it, and a log append formats hundreds of times at once.
const dateFormats = new Map<string, Intl.DateTimeFormat>();
const DATE_TIME: Intl.DateTimeFormatOptions = { year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' };
const TIME_OF_DAY: Intl.DateTimeFormatOptions = { hour: 'numeric', minute: 'numeric', second: 'numeric' };

function dateFormat(form: 'dateTime' | 'timeOfDay'): Intl.DateTimeFormat {
  const locale = i18n.getLocale();
  const key = `${form} ${locale}`;
  let format = dateFormats.get(key);
  if (!format) dateFormats.set(key, (format = new Intl.DateTimeFormat(locale, form === 'dateTime' ? DATE_TIME : TIME_OF_DAY)));
  return format;
}

/** The furthest a date reaches from 1970, either way: 100,000,000 days. */
export const DATE_LIMIT_MS = 8.64e15;

/**
 * Whether `ms` is a moment a date can hold. A gateway may send anything
 * (another client stored it): a text, NaN, a time past the last date; the
 * date formatters throw on those, so each formatter asks this first.
 */
export const isDateTime = (ms: unknown): ms is number => typeof ms === 'number' && Number.isFinite(ms) && Math.abs(ms) <= DATE_LIMIT_MS;

/** A date and time in the chosen locale (not the browser's), in the browser's time zone; a placeholder for no date. */
export const formatDateTime = (ms: number): string => (isDateTime(ms) ? dateFormat('dateTime').format(ms) : t('common.invalidDate'));

/** A time of day in the chosen locale, in the browser's time zone; a placeholder for no date. */
export const formatTimeOfDay = (ms: number): string => (isDateTime(ms) ? dateFormat('timeOfDay').format(ms) : t('common.invalidDate'));

/** A time of day, with its date when the moment is not of today (both in the browser's time zone). */
export function formatTimeWithDate(ms: number, nowMs = Date.now()): string {
  if (!isDateTime(ms)) return t('common.invalidDate');
  const day = new Date(ms);
  const today = new Date(nowMs);
  const sameDay = day.getFullYear() === today.getFullYear() && day.getMonth() === today.getMonth() && day.getDate() === today.getDate();
  return sameDay ? formatTimeOfDay(ms) : formatDateTime(ms);
}

/** A number with the chosen locale's grouping and decimal marks; "n/a" for what is no finite number. */
export const formatNumber = (value: number, options?: Intl.NumberFormatOptions): string =>
  (typeof value === 'number' && Number.isFinite(value) ? value.toLocaleString(i18n.getLocale(), options) : t('common.notAvailable'));

/** A text of the page's own, kept by its key so that it follows the locale until it is shown. */
export interface OwnText {
  readonly key: string;
  readonly params?: TranslationParams;
}

/**
 * A notice or error a view keeps to show later: its own text by key, or a
 * text from elsewhere (the gateway's, a quoted one) as a string, shown as it came.
 */
export type ShownText = OwnText | string;

export const ownText = (key: string, params?: TranslationParams): OwnText => (params ? { key, params } : { key });

export const isOwnText = (value: unknown): value is OwnText => typeof value === 'object' && value !== null && typeof (value as OwnText).key === 'string';

/** `text` written out in the language shown; a parameter that is an own text too is written out with it. */
export function shownText(text: ShownText): string {
  if (typeof text === 'string') return text;
  if (!text.params) return t(text.key);
  const params = Object.fromEntries(Object.entries(text.params).map(([name, value]) => [name, isOwnText(value) ? shownText(value) : value]));
  return t(text.key, params);
}
