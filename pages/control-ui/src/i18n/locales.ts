// The supported locales, in the order the language list shows them, and the
// rule that picks one from the browser's language.

export const SUPPORTED_LOCALES = [
  'en', 'zh-CN', 'zh-TW', 'pt-BR', 'de', 'es', 'ja-JP', 'ko', 'fr', 'tr', 'uk', 'id', 'pl',
] as const;
export type LocaleId = (typeof SUPPORTED_LOCALES)[number];
export const DEFAULT_LOCALE: LocaleId = 'en';

export const isSupportedLocale = (value: unknown): value is LocaleId =>
  (SUPPORTED_LOCALES as readonly unknown[]).includes(value);

/** The name under which a locale chunk exports its table: "zh-CN" -> "zh_CN". */
export const localeExportName = (locale: LocaleId) => locale.replaceAll('-', '_');

/** The key of a locale's label in the language list: "zh-CN" -> "languages.zhCN". */
export const languageLabelKey = (locale: LocaleId) =>
  `languages.${locale.replace(/-(.)/g, (_, letter: string) => letter.toUpperCase())}`;

const SAME_ID_PREFIXES = ['de', 'es', 'ko', 'fr', 'tr', 'uk', 'id', 'pl'] as const;

/** The locale for a browser language such as "zh-HK" or "pt-PT". */
export function localeForBrowserLanguage(language: string): LocaleId {
  if (language.startsWith('zh')) return language === 'zh-TW' || language === 'zh-HK' ? 'zh-TW' : 'zh-CN';
  if (language.startsWith('pt')) return 'pt-BR';
  if (language.startsWith('ja')) return 'ja-JP';
  return SAME_ID_PREFIXES.find((prefix) => language.startsWith(prefix)) ?? 'en';
}
