import type { TranslationOf } from '../../translate';
import type { terminal as english } from '../en/terminal';

export const terminal = {
  pasteCut: '已中断：粘贴的其余内容未发送',
} satisfies TranslationOf<typeof english>;
