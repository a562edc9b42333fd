import type { TranslationOf } from '../../translate';
import type { chat as english } from '../en/chat';

export const chat = {
  onboardingDisabled: '導覽期間無法使用',
} satisfies TranslationOf<typeof english>;
