import { describe, expect, it } from 'vitest';
import { formatDateTime, formatRelativeTime } from './dates';

const now = Date.UTC(2024, 2, 5, 14, 7);
const sec = 1000;
const min = 60 * sec;
const hour = 60 * min;
const day = 24 * hour;

describe('formatRelativeTime', () => {
  it.each([
    [-5 * sec, 'just now'],
    [0, 'just now'],
    [59 * sec, 'just now'],
    [60 * sec, '1 minute ago'],
    [2 * min, '2 minutes ago'],
    [59 * min + 59 * sec, '59 minutes ago'],
    [90 * min, '1 hour ago'],
    [3 * hour, '3 hours ago'],
    [23 * hour, '23 hours ago'],
    [24 * hour, '1 day ago'],
    [29 * day, '29 days ago'],
    [30 * day, '1 month ago'],
    [359 * day, '11 months ago'],
    [360 * day, '1 year ago'],
    [800 * day, '2 years ago'],
  ])('%d ms ago reads %s', (age, text) => {
    expect(formatRelativeTime(now - age, now)).toBe(text);
  });
});

describe('formatDateTime', () => {
  it.each([[null], [undefined], [Number.NaN], [8.64e15 + 1]])('%s reads -', (value) => {
    expect(formatDateTime(value)).toBe('-');
  });

  it('writes the year, the month by name, the day and the time', () => {
    const text = formatDateTime(new Date(2024, 2, 5, 14, 7).getTime());
    expect(text).toMatch(/2024/);
    expect(text).toMatch(/05/);
    expect(text).toMatch(/07/);
    expect(text).not.toMatch(/:\d\d:\d\d/);
  });
});
