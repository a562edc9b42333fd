// Every view speaks the chosen language: each row builds a view's state once
// (in English, through the controller's own loads and actions, so a notice
// it keeps must follow a later switch), then renders it in English and in
// simplified Chinese. Every text node and read attribute must be a text of
// that locale's table, a quoted text that stays the same in every language,
// or data of the fixture. A new view is a new module of rows under
// test/support/views/view-text-cases/: its builds, the quoted texts each may
// show, and the nested views left to their own rows.
import { render } from 'lit';
import { afterAll, afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n/i18n';
import type { LocaleId } from '../i18n/locales';
import { dataTexts, isAllowedText, shownTexts, tableTexts } from '../../test/support/shown-texts';
import { AGENTS_CASES } from '../../test/support/views/view-text-cases/agents';
import type { ViewTextCase } from '../../test/support/views/view-text-cases/cases';
import { CHANNELS_CASES } from '../../test/support/views/view-text-cases/channels';
import { CHAT_CASES } from '../../test/support/views/view-text-cases/chat';
import { CONFIG_CASES } from '../../test/support/views/view-text-cases/config';
import { CRON_CASES } from '../../test/support/views/view-text-cases/cron';
import { DEBUG_CASES } from '../../test/support/views/view-text-cases/debug';
import { INSTANCES_CASES } from '../../test/support/views/view-text-cases/instances';
import { LOGS_CASES } from '../../test/support/views/view-text-cases/logs';
import { NODES_CASES } from '../../test/support/views/view-text-cases/nodes';
import { OVERVIEW_CASES } from '../../test/support/views/view-text-cases/overview';
import { SESSIONS_CASES } from '../../test/support/views/view-text-cases/sessions';
import { SKILLS_CASES } from '../../test/support/views/view-text-cases/skills';
import { USAGE_CASES } from '../../test/support/views/view-text-cases/usage';

const LOCALES: readonly LocaleId[] = ['en', 'zh-CN'];

const CASES: ViewTextCase[] = [
  ...INSTANCES_CASES,
  ...SKILLS_CASES,
  ...DEBUG_CASES,
  ...CHANNELS_CASES,
  ...OVERVIEW_CASES,
  ...SESSIONS_CASES,
  ...USAGE_CASES,
  ...CRON_CASES,
  ...AGENTS_CASES,
  ...NODES_CASES,
  ...LOGS_CASES,
  ...CONFIG_CASES,
  ...CHAT_CASES,
];

afterEach(() => {
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

afterAll(async () => {
  await i18n.setLocale('en');
  localStorage.clear();
});

describe('the views speak the chosen language', () => {
  it.each(CASES)('$name', async ({ build, quoted = [], skip = null }) => {
    await i18n.setLocale('en');
    const view = await build();
    const data = dataTexts(view.data);
    const strays: string[] = [];
    for (const locale of LOCALES) {
      await i18n.setLocale(locale);
      const container = document.createElement('div');
      document.body.append(container);
      render(view.render(), container);
      const shown = shownTexts(container, skip);
      expect(shown.length).toBeGreaterThan(0);
      const allowed = { templates: [...tableTexts(), ...quoted], data };
      for (const { text, where } of shown) if (!isAllowedText(text, allowed)) strays.push(`${locale} ${where}: ${JSON.stringify(text)}`);
    }
    expect(strays).toEqual([]);
  });
});
