import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n/i18n';
import { THINKING_LEVELS, VERBOSE_LEVELS, levelLabel } from './session-levels';

afterEach(async () => {
  await i18n.setLocale('en');
});

describe('the levels\' names', () => {
  it('are in the chosen language, a level the page does not know as the gateway wrote it', async () => {
    await i18n.setLocale('zh-CN');
    expect([...THINKING_LEVELS, ...VERBOSE_LEVELS, 'turbo'].map(levelLabel))
      .toEqual(['关闭', '最少', '低', '中', '高', '关闭', '开启', '完整', 'turbo']);
    await i18n.setLocale('zh-TW');
    expect(levelLabel('full')).toBe('完整');
  });
});
