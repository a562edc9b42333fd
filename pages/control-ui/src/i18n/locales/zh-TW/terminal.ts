import type { TranslationOf } from '../../translate';
import type { terminal as english } from '../en/terminal';

export const terminal = {
  pasteCut: '已中斷：貼上的其餘內容未傳送',
} satisfies TranslationOf<typeof english>;
