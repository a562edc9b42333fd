import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/support/desktop/fake-bridge';
import { MemoryStorage } from '../../test/support/memory-storage';
import { I18nManager, type I18nEnvironment, type LocaleLoader } from './i18n-manager';
import { interpolate } from './translate';

const GERMAN = { de: { common: { connect: 'Verbinden' }, custom: { only: 'nur deutsch' } } };
const JAPANESE = { ja_JP: { common: { connect: '接続' } } };

function manager({
  storage = new MemoryStorage() as Storage | null,
  language = 'en-US',
  loaders = { de: async () => GERMAN, 'ja-JP': async () => JAPANESE } as I18nEnvironment['loaders'],
} = {}) {
  const console = { error: vi.fn() };
  const i18n = new I18nManager({ loaders, storage: () => storage, browserLanguage: () => language, console });
  return { i18n, console, storage };
}

describe('the initial locale', () => {
  it.each([
    ['zh-HK', 'zh-TW'], ['zh-TW', 'zh-TW'], ['zh-SG', 'zh-CN'], ['zh', 'zh-CN'],
    ['pt-PT', 'pt-BR'], ['ja', 'ja-JP'], ['de-AT', 'de'], ['es-419', 'es'], ['ko-KR', 'ko'],
    ['fr-CA', 'fr'], ['tr', 'tr'], ['uk-UA', 'uk'], ['id', 'id'], ['pl-PL', 'pl'], ['nl', 'en'], ['', 'en'],
  ])('the browser language %s starts in %s', (language, expected) => {
    expect(manager({ language }).i18n.resolveInitialLocale()).toBe(expected);
  });

  it.each([
    { stored: 'ko', expected: 'ko' },
    { stored: 'nl', expected: 'fr' },
  ])('a stored $stored with the browser in French starts in $expected', ({ stored, expected }) => {
    const storage = new MemoryStorage({ 'brimvale.i18n.locale': stored });
    expect(manager({ storage, language: 'fr-FR' }).i18n.resolveInitialLocale()).toBe(expected);
  });

  it.each([
    { name: 'missing', storage: null },
    { name: 'without getItem and setItem', storage: {} as Storage },
  ])('ignores a local storage that is $name', async ({ storage }) => {
    const { i18n } = manager({ storage, language: 'de' });
    expect(i18n.readStoredLocale()).toBeNull();
    await i18n.loadLocale();
    expect(i18n.getLocale()).toBe('de');
  });
});

describe('switching the locale', () => {
  it('loads the chunk once, stores the choice and tells every subscriber', async () => {
    const loader = vi.fn(async () => GERMAN);
    const { i18n, storage } = manager({ loaders: { de: loader } });
    const heard: string[] = [];
    i18n.subscribe((locale) => heard.push(locale));
    await i18n.setLocale('de');
    await i18n.setLocale('en');
    await i18n.setLocale('de');
    expect(heard).toEqual(['de', 'en', 'de']);
    expect(loader).toHaveBeenCalledOnce();
    expect(storage!.getItem('brimvale.i18n.locale')).toBe('de');
  });

  it.each([
    { name: 'a chunk that fails to load', loader: async () => { throw new Error('offline'); }, logged: true },
    { name: 'a chunk without the table under its export name', loader: async () => ({ de_DE: {} }), logged: false },
  ])('keeps the current locale after $name', async ({ loader, logged }) => {
    const { i18n, console, storage } = manager({ loaders: { de: loader as LocaleLoader } });
    const listener = vi.fn();
    i18n.subscribe(listener);
    await i18n.setLocale('de');
    expect(i18n.getLocale()).toBe('en');
    expect(listener).not.toHaveBeenCalled();
    expect(storage!.getItem('brimvale.i18n.locale')).toBeNull();
    if (logged) expect(console.error).toHaveBeenCalledWith('Failed to load locale: de', expect.any(Error));
    else expect(console.error).not.toHaveBeenCalled();
  });

  it('ignores unsupported ids and the current locale', async () => {
    const { i18n } = manager();
    const listener = vi.fn();
    i18n.subscribe(listener);
    await i18n.setLocale('xx');
    await i18n.setLocale('en');
    expect(listener).not.toHaveBeenCalled();
  });

  it('shows the locale asked for last when an earlier chunk arrives late', async () => {
    const slowGerman = deferred<Record<string, unknown>>();
    const { i18n } = manager({ loaders: { de: () => slowGerman.promise, 'ja-JP': async () => JAPANESE } });
    const first = i18n.setLocale('de');
    await i18n.setLocale('ja-JP');
    slowGerman.resolve(GERMAN);
    await first;
    expect(i18n.getLocale()).toBe('ja-JP');
    // The late table is kept: switching to it later needs no new load.
    await i18n.setLocale('de');
    expect(i18n.getLocale()).toBe('de');
  });

  it('stops listeners that unsubscribed', async () => {
    const { i18n } = manager();
    const listener = vi.fn();
    const unsubscribe = i18n.subscribe(listener);
    unsubscribe();
    await i18n.setLocale('de');
    expect(listener).not.toHaveBeenCalled();
  });
});

describe('translating', () => {
  it.each([
    { name: 'a key of the current locale', key: 'common.connect', expected: 'Verbinden' },
    { name: 'a key found only in English', key: 'common.cancel', expected: 'Cancel' },
    { name: 'a key in neither table', key: 'missing.key.here', expected: 'missing.key.here' },
    { name: 'a key that names a group, not a text', key: 'common', expected: 'common' },
    { name: 'a key through an inherited name', key: 'common.constructor', expected: 'common.constructor' },
  ])('$name', async ({ key, expected }) => {
    const { i18n } = manager();
    await i18n.setLocale('de');
    expect(i18n.t(key)).toBe(expected);
  });

  it.each([
    { text: '{count} items', params: { count: 0 }, expected: '0 items' },
    { text: '{count} items', params: { count: 3 }, expected: '3 items' },
    { text: 'Hi {name}!', params: { name: '' }, expected: 'Hi !' },
    { text: 'Hi {name}!', params: { name: null }, expected: 'Hi {name}!' },
    { text: 'Hi {name}!', params: {}, expected: 'Hi {name}!' },
    { text: '{a}/{b}/{a}', params: { a: 1, b: false }, expected: '1/false/1' },
    { text: 'no params {x}', params: undefined, expected: 'no params {x}' },
  ])('"$text" with $params is "$expected"', ({ text, params, expected }) => {
    expect(interpolate(text, params)).toBe(expected);
  });
});

describe('texts that count', () => {
  const POLISH = { pl: { files: { one: '{count} plik', few: '{count} pliki', many: '{count} plików', other: '{count} pliku' }, flat: 'Pliki: {count}' } };

  it.each([
    { locale: 'en', key: 'sessions.total', count: 1, expected: '1 session' },
    { locale: 'en', key: 'sessions.total', count: 0, expected: '0 sessions' },
    { locale: 'en', key: 'chat.composer.queuedImages', count: 1, expected: '(+1 image)' },
    { locale: 'en', key: 'chat.composer.queuedImages', count: 3, expected: '(+3 images)' },
    { locale: 'pl', key: 'files', count: 1, expected: '1 plik' },
    { locale: 'pl', key: 'files', count: 3, expected: '3 pliki' },
    { locale: 'pl', key: 'files', count: 5, expected: '5 plików' },
    { locale: 'pl', key: 'files', count: 22, expected: '22 pliki' },
    { locale: 'pl', key: 'flat', count: 1, expected: 'Pliki: 1' },
    // A key the table lacks takes English's forms by English's rules.
    { locale: 'pl', key: 'sessions.total', count: 1, expected: '1 session' },
    { locale: 'pl', key: 'sessions.total', count: 2, expected: '2 sessions' },
  ])('$locale: $key for $count is "$expected"', async ({ locale, key, count, expected }) => {
    const { i18n } = manager({ loaders: { pl: async () => POLISH } });
    await i18n.setLocale(locale);
    expect(i18n.tCount(key, count)).toBe(expected);
  });

  it('fills in the count as given, formatted, and the other parameters', () => {
    const { i18n } = manager();
    expect(i18n.tCount('usage.cards.messages', 1234, { count: '1,234' })).toBe('1,234 messages');
    expect(i18n.tCount('cron.jobs.shownOf', 1, { shown: 1, total: 1 })).toBe('1 of 1 job');
  });
});
