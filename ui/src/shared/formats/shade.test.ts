import { describe, expect, it } from 'vitest';
import { categoryColors, categoryOrder } from './categories';
import { brighter, overviewTileColors } from './shade';

describe('overviewTileColors', () => {
  it.each([
    [1, '#22d3ee', '#29fcff'],
    [0.25, '#238aa5', '#2aa5c5'],
    [1e-12, '#24405c', '#2b4c6e'],
    [0, '#24405c', '#2b4c6e'],
    // Out of range clamps.
    [-3, '#24405c', '#2b4c6e'],
    [7, '#22d3ee', '#29fcff'],
    [Number.NaN, '#24405c', '#2b4c6e'],
  ])('t = %d: base %s, bright %s', (t, base, bright) => {
    expect(overviewTileColors(t)).toEqual({ base, bright });
  });
});

describe('category gradients', () => {
  it('brighten every category colour at strength 0.6', () => {
    expect(categoryOrder.map((c) => brighter(categoryColors[c], 0.6))).toEqual([
      '#49a1ff',
      '#2af474',
      '#d069ff',
      '#ff8e1b',
      '#ffde0a',
      '#ff5454',
      '#858d9f',
      '#07e1ff',
      '#b7cae4',
    ]);
  });
});
