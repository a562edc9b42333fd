import { describe, expect, it } from 'vitest';
import { browserUtcOffsetText, dateText, dayStartMs, daysBetween, timeZoneParams, utcOffsetText } from './time-zone';

describe('the offset text the gateway counts days in', () => {
  it.each([
    [330, 'UTC+5:30'],
    [-210, 'UTC-3:30'],
    [0, 'UTC+0'],
    [-0, 'UTC+0'],
    [60, 'UTC+1'],
    [-300, 'UTC-5'],
    [345, 'UTC+5:45'],
    [30, 'UTC+0:30'],
    [-570, 'UTC-9:30'],
    [840, 'UTC+14'],
    [-720, 'UTC-12'],
  ])('%i minutes east is %s', (minutesEast, text) => {
    expect(utcOffsetText(minutesEast)).toBe(text);
  });

  it.each([
    // getTimezoneOffset is minutes *behind* UTC: India answers -330.
    [-330, 'UTC+5:30'],
    [210, 'UTC-3:30'],
    [0, 'UTC+0'],
  ])('a browser whose getTimezoneOffset is %i sends %s', (offset, text) => {
    const now = new Date(0);
    now.getTimezoneOffset = () => offset;
    expect(browserUtcOffsetText(now)).toBe(text);
    expect(timeZoneParams('local', now)).toEqual({ mode: 'specific', utcOffset: text });
    expect(timeZoneParams('utc', now)).toEqual({ mode: 'utc' });
  });
});

describe('days of the range', () => {
  it('reads only real dates and lists every day of a range', () => {
    expect(dayStartMs('2026-12-14', 'utc')).toBe(Date.UTC(2026, 11, 14));
    expect(dayStartMs('2026-02-30', 'utc')).toBeNull();
    expect(dayStartMs('14.12.2026', 'utc')).toBeNull();
    expect(dateText(new Date(Date.UTC(2026, 0, 2, 23, 59)), 'utc')).toBe('2026-01-02');
    expect(daysBetween('2026-12-30', '2027-01-02')).toEqual(['2026-12-30', '2026-12-31', '2027-01-01', '2027-01-02']);
    expect(daysBetween('2026-12-02', '2026-12-01')).toEqual([]);
  });
});
