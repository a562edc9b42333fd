import type { TranslationOf } from '../../translate';
import type { providers as english } from '../en/providers';

export const providers = {
  nameTaken: '已有名为 "{name}" 的供应商。请在它的卡片上编辑，或换一个名称。',
  nameHosted: '"{name}" 是托管服务的供应商。请换一个名称。',
} satisfies TranslationOf<typeof english>;
