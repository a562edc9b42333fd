// The page's language: the current locale, its tables (English built in,
// the others loaded once on first use) and the listeners that re-render
// when it changes.
import { LOCALE_KEY } from '../settings/storage-keys';
import { isPlainObject, readItem, writeItem } from '../settings/browser-storage';
import { DEFAULT_LOCALE, isSupportedLocale, localeExportName, localeForBrowserLanguage, type LocaleId } from './locales';
import { interpolate, lookUp, type TranslationParams, type TranslationTable } from './translate';
import { en } from './locales/en';

export type LocaleLoader = () => Promise<Record<string, unknown>>;
export type LocaleListener = (locale: LocaleId) => void;

export interface I18nEnvironment {
  /** The chunk of each locale other than English. */
  loaders: Partial<Record<LocaleId, LocaleLoader>>;
  /** Local storage when it is usable, else null. */
  storage: () => Storage | null;
  browserLanguage: () => string;
  console?: Pick<Console, 'error'>;
}

export class I18nManager {
  private locale: LocaleId = DEFAULT_LOCALE;
  private readonly tables = new Map<LocaleId, TranslationTable>([[DEFAULT_LOCALE, en]]);
  private readonly listeners = new Set<LocaleListener>();
  // Each switch takes a number; a chunk that arrives after a later switch
  // was asked for is kept but not shown.
  private latestSwitch = 0;

  constructor(private readonly environment: I18nEnvironment) {}

  getLocale(): LocaleId {
    return this.locale;
  }

  registerTranslation(locale: LocaleId, table: TranslationTable): void {
    this.tables.set(locale, table);
  }

  readStoredLocale(): LocaleId | null {
    const stored = readItem(this.environment.storage(), LOCALE_KEY);
    return isSupportedLocale(stored) ? stored : null;
  }

  persistLocale(locale: LocaleId): void {
    writeItem(this.environment.storage(), LOCALE_KEY, locale);
  }

  /** The stored locale, else the one of the browser's language. */
  resolveInitialLocale(): LocaleId {
    return this.readStoredLocale() ?? localeForBrowserLanguage(this.environment.browserLanguage() ?? '');
  }

  /** The start-up choice. */
  loadLocale(): Promise<void> {
    return this.setLocale(this.resolveInitialLocale());
  }

  async setLocale(locale: string): Promise<void> {
    if (!isSupportedLocale(locale)) return;
    const thisSwitch = ++this.latestSwitch;
    if (locale === this.locale) return;
    if (!this.tables.has(locale)) {
      const table = await this.fetchTable(locale);
      if (!table) return;
      this.tables.set(locale, table);
      if (thisSwitch !== this.latestSwitch) return;
    }
    this.locale = locale;
    this.persistLocale(locale);
    for (const listener of this.listeners) listener(locale);
  }

  subscribe(listener: LocaleListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The text of `key` in the current locale, else in English, else the key itself. */
  t(key: string, params?: TranslationParams): string {
    const text = lookUp(this.tables.get(this.locale), key) ?? lookUp(en, key) ?? key;
    return interpolate(text, params);
  }

  /**
   * The form of `key` for `count` under the plural rules of the current
   * locale: `key.one`, `key.few`, ... else `key.other`, with "{count}" filled
   * in. A table may hold one text for every count (a string at `key`); a
   * locale whose table lacks the key falls back to English's forms.
   */
  tCount(key: string, count: number, params?: TranslationParams): string {
    const filled = { ...params, count: params?.count ?? count };
    const text = this.pluralForm(this.locale, key, count) ?? this.pluralForm(DEFAULT_LOCALE, key, count) ?? key;
    return interpolate(text, filled);
  }

  private pluralForm(locale: LocaleId, key: string, count: number): string | undefined {
    const table = this.tables.get(locale);
    const form = new Intl.PluralRules(locale).select(count);
    return lookUp(table, `${key}.${form}`) ?? lookUp(table, `${key}.other`) ?? lookUp(table, key);
  }

  private async fetchTable(locale: LocaleId): Promise<TranslationTable | null> {
    const loader = this.environment.loaders[locale];
    try {
      if (!loader) throw new Error('no chunk for this locale');
      const chunk = await loader();
      const table = chunk[localeExportName(locale)];
      return isPlainObject(table) ? (table as TranslationTable) : null;
    } catch (error) {
      (this.environment.console ?? console).error(`Failed to load locale: ${locale}`, error);
      return null;
    }
  }
}
