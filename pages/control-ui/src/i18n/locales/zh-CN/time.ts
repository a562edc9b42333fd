import type { TranslationOf } from '../../translate';
import type { time as english } from '../en/time';

export const time = {
  days: '{days}天{hours}小时',
  hours: '{hours}小时{minutes}分',
  minutes: '{minutes}分{seconds}秒',
  seconds: '{seconds}秒',
  in: '{duration}后',
  ago: '{duration}前',
  outOfRange: '超出范围',
} satisfies TranslationOf<typeof english>;
