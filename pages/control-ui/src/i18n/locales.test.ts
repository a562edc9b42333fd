import { describe, expect, it } from 'vitest';
import { NAV_GROUPS, TABS } from '../app/tabs';
import { languageLabelKey, localeExportName, SUPPORTED_LOCALES } from './locales';
import { en } from './locales/en';
import { keysOf } from '../../test/support/shown-texts';
import { lookUp, type TranslationTable } from './translate';

describe('the locale tables', () => {
  it('English holds every key the shell names, a label and subtitle per tab, a name per language', () => {
    const keys = keysOf(en);
    expect(keys).toEqual(expect.arrayContaining([
      ...TABS.flatMap((tab) => [`tabs.${tab.id}`, `subtitles.${tab.id}`]),
      ...NAV_GROUPS.map((group) => `nav.${group.label}`),
      ...SUPPORTED_LOCALES.map(languageLabelKey),
      'login.subtitle', 'login.passwordPlaceholder', 'overview.access.wsUrl', 'overview.access.token',
      'overview.access.password', 'common.connect', 'common.confirm', 'common.cancel',
      'channels.gatewayUrlConfirmation.title', 'channels.gatewayUrlConfirmation.subtitle',
      'channels.gatewayUrlConfirmation.warning', 'chat.onboardingDisabled',
    ]));
  });

  // Language names are each language's own and come from the English table.
  const translatedKeys = keysOf(en).filter((key) => !key.startsWith('languages.')).sort();
  // The Chinese tables are complete; the others hold what has been translated
  // so far and fall back to English for the rest.
  const COMPLETE = ['zh-CN', 'zh-TW'];

  it.each(SUPPORTED_LOCALES.filter((locale) => locale !== 'en'))('%s exports a table of English keys, each with a text', async (locale) => {
    const chunk = await import(`./locales/${locale}.ts`);
    expect(Object.keys(chunk)).toEqual([localeExportName(locale)]);
    const table = chunk[localeExportName(locale)] as TranslationTable;
    const keys = keysOf(table).sort();
    if (COMPLETE.includes(locale)) expect(keys).toEqual(translatedKeys);
    else expect(translatedKeys).toEqual(expect.arrayContaining(keys));
    for (const key of keys) expect(lookUp(table, key)?.trim()).toBeTruthy();
  });

  it.each([
    ['en', 'en', 'languages.en'],
    ['zh-CN', 'zh_CN', 'languages.zhCN'],
    ['ja-JP', 'ja_JP', 'languages.jaJP'],
    ['pt-BR', 'pt_BR', 'languages.ptBR'],
  ] as const)('%s exports %s and is labelled by %s', (locale, exportName, labelKey) => {
    expect([localeExportName(locale), languageLabelKey(locale)]).toEqual([exportName, labelKey]);
  });

  // One word per idea: a sidebar group and a tab, a credential and a count of
  // model usage, the gateway's tick and its heartbeat never share a word.
  it.each(['en', 'zh-CN', 'zh-TW'] as const)('%s names apart what differs', async (locale) => {
    const table = locale === 'en' ? en : (await import(`./locales/${locale}.ts`))[localeExportName(locale)] as TranslationTable;
    const text = (key: string) => lookUp(table, key) ?? lookUp(en, key) ?? key;
    // Where English names a group and a tab apart (a plural aside), so does every language.
    const keys = [...NAV_GROUPS.map((group) => `nav.${group.label}`), ...TABS.map((tab) => `tabs.${tab.id}`)];
    const idea = (key: string) => (lookUp(en, key) ?? key).toLowerCase().replace(/s$/, '');
    const clashes = keys.flatMap((a, i) => keys.slice(i + 1)
      .filter((b) => idea(a) !== idea(b) && text(a) === text(b))
      .map((b) => `${a} and ${b}: ${text(a)}`));
    expect(clashes).toEqual([]);
    const usageWords = ['usage.cards.tokens', 'sessions.columns.tokens', 'usage.cards.gatewayTokens.other', 'overview.counts.usageValue.other'].map(text);
    const credential = text('overview.access.token').replace(/^(网关|閘道|Gateway )/, '');
    // English says "token" for both, as the field does; Chinese has a word for each.
    if (locale !== 'en') for (const word of usageWords) expect(word).not.toContain(credential);
    expect(text('overview.snapshot.tickInterval').slice(0, 2)).not.toBe(text('overview.counts.lastHeartbeat').slice(-2));
  });
});
