import type { TranslationOf } from '../../translate';
import type { overview as english } from '../en/overview';

export const overview = {
  access: {
    wsUrl: 'WebSocket 位址',
    token: '閘道權杖',
    password: '密碼（不儲存）',
  },
} satisfies TranslationOf<typeof english>;
