// The chat view.
import type { TranslationTable } from '../../translate';

export const chat = {
  onboardingDisabled: 'Not available during onboarding',
} satisfies TranslationTable;
