import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { categoryColors, categoryLabels, categoryOrder, isCategory } from './categories';
import { palette } from './palette';

// Oklch to sRGB, clipped to its range.
function oklchToHex(text: string): string {
  const m = /^oklch\(([\d.]+)% ([\d.]+) ([\d.]+)\)$/.exec(text);
  if (!m) throw new Error(text);
  const l = Number(m[1]) / 100;
  const c = Number(m[2]);
  const h = (Number(m[3]) * Math.PI) / 180;
  const a = c * Math.cos(h);
  const b = c * Math.sin(h);
  const l_ = (l + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m_ = (l - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s_ = (l - 0.0894841775 * a - 1.291485548 * b) ** 3;
  const linear = [
    4.0767416621 * l_ - 3.3077115913 * m_ + 0.2309699292 * s_,
    -1.2684380046 * l_ + 2.6097574011 * m_ - 0.3413193965 * s_,
    -0.0041960863 * l_ - 0.7034186147 * m_ + 1.707614701 * s_,
  ];
  return `#${linear
    .map((v) => (v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055))
    .map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255))
    .map((v) => v.toString(16).padStart(2, '0'))
    .join('')}`;
}

const channels = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

describe('the palette', () => {
  it.each(Object.entries(palette))('%s is its Oklch value in sRGB', (_, { oklch, srgb }) => {
    const got = channels(oklchToHex(oklch));
    channels(srgb).forEach((want, i) => expect(Math.abs(got[i]! - want)).toBeLessThanOrEqual(1));
  });

  it('is the style sheet theme, token for token', () => {
    const css = readFileSync(fileURLToPath(new URL('../../app/styles.css', import.meta.url)), 'utf8');
    const declared = Object.fromEntries(
      [...css.matchAll(/--color-([a-z]+-\d+): (oklch\([^)]*\));/g)].map((m) => [m[1], m[2]]),
    );
    expect(declared).toEqual(Object.fromEntries(Object.entries(palette).map(([k, v]) => [k, v.oklch])));
  });
});

describe('file categories', () => {
  it('keep their order, labels and colours', () => {
    expect(categoryOrder).toEqual(['video', 'audio', 'image', 'document', 'archive', 'application', 'system', 'code', 'other']);
    expect(categoryOrder.map((c) => categoryLabels[c])).toEqual([
      'Video',
      'Audio',
      'Images',
      'Documents',
      'Archives',
      'Applications',
      'System',
      'Code',
      'Other',
    ]);
    expect(categoryOrder.map((c) => categoryColors[c])).toEqual([
      '#3b82f6',
      '#22c55e',
      '#a855f7',
      '#f97316',
      '#eab308',
      '#ef4444',
      '#6b7280',
      '#06b6d4',
      '#94a3b8',
    ]);
    expect([isCategory('video'), isCategory('Video'), isCategory(3)]).toEqual([true, false, false]);
  });
});
