import { describe, expect, it } from 'vitest';
import { formatBytes, formatDuration, formatPercent } from './numbers';

describe('formatBytes', () => {
  it.each([
    [0, 1, '0 B'],
    [1, 1, '1 B'],
    [-5, 1, '-'],
    [1023, 1, '1023 B'],
    [1023, 3, '1023 B'],
    [1024, 1, '1.0 KB'],
    [1280, 1, '1.3 KB'],
    [1536, 1, '1.5 KB'],
    [1536, 2, '1.50 KB'],
    [1_048_575, 1, '1024.0 KB'],
    [1_048_576, 1, '1.0 MB'],
    [1_073_741_824, 1, '1.0 GB'],
    [5.5 * 1024 ** 4, 1, '5.5 TB'],
    [1024 ** 5, 1, '1.0 PB'],
    [1024 ** 6, 1, '1024.0 PB'],
    [1152, 2, '1.13 KB'],
  ])('%d bytes with %d decimals read %s', (bytes, decimals, text) => {
    expect(formatBytes(bytes, decimals)).toBe(text);
  });
});

describe('formatPercent', () => {
  it.each([
    [0.4567, 1, '45.7%'],
    [0.125, 0, '13%'],
    [0.145, 0, '15%'],
    [0.9, 1, '90.0%'],
    [1.5, 1, '150.0%'],
    [0, 1, '0.0%'],
    [0 / 0, 1, '0%'],
    [Infinity, 1, '0%'],
  ])('%d with %d decimals reads %s', (fraction, decimals, text) => {
    expect(formatPercent(fraction, decimals)).toBe(text);
  });
});

describe('formatDuration', () => {
  it.each([
    [0, '0ms'],
    [250, '250ms'],
    [999, '999ms'],
    [999.4, '999ms'],
    [1000, '1s'],
    [59_999, '59s'],
    [61_000, '1m 1s'],
    [65_000, '1m 5s'],
    [3_600_000, '1h 0s'],
    [3_661_000, '1h 1m 1s'],
    [3_725_000, '1h 2m 5s'],
  ])('%d ms reads %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});
