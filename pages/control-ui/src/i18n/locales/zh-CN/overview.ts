import type { TranslationOf } from '../../translate';
import type { overview as english } from '../en/overview';

export const overview = {
  access: {
    wsUrl: 'WebSocket 地址',
    token: '网关令牌',
    password: '密码（不保存）',
  },
} satisfies TranslationOf<typeof english>;
