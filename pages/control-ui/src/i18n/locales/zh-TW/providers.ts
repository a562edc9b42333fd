import type { TranslationOf } from '../../translate';
import type { providers as english } from '../en/providers';

export const providers = {
  nameTaken: '已有名為 "{name}" 的供應商。請在它的卡片上編輯，或換一個名稱。',
  nameHosted: '"{name}" 是託管服務的供應商。請換一個名稱。',
} satisfies TranslationOf<typeof english>;
