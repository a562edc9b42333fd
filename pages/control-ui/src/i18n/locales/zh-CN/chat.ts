import type { TranslationOf } from '../../translate';
import type { chat as english } from '../en/chat';

export const chat = {
  onboardingDisabled: '引导期间不可用',
} satisfies TranslationOf<typeof english>;
