import { describe, expect, it } from 'vitest';
import { treeRowHeight as h } from './columns';
import { rowsCover } from './drawnRows';

// An area of 25 rows' height; the rows drawn are the first and last index.
describe('rowsCover', () => {
  const area = 25 * h;
  it.each([
    { what: 'the top of the list', first: 0, last: 65, offset: 0, count: 1000, covered: true },
    { what: 'the last drawn row at the area’s foot', first: 0, last: 65, offset: 41 * h, count: 1000, covered: true },
    { what: 'a pixel past the last drawn row', first: 0, last: 65, offset: 41 * h + 1, count: 1000, covered: false },
    { what: 'a row half shown above the first drawn', first: 100, last: 165, offset: 100 * h - 1, count: 1000, covered: false },
    { what: 'a row half shown at the top, drawn', first: 100, last: 165, offset: 100 * h + 10, count: 1000, covered: true },
    { what: 'a jump of the thumb far below', first: 0, last: 65, offset: 5000 * h, count: 10000, covered: false },
    { what: 'a list shorter than the area', first: 0, last: 9, offset: 0, count: 10, covered: true },
    { what: 'the end of the list, scrolled as far as it goes', first: 934, last: 999, offset: 975 * h, count: 1000, covered: true },
    { what: 'no rows', first: 0, last: -1, offset: 0, count: 0, covered: true },
    { what: 'rows not drawn yet', first: 0, last: -1, offset: 0, count: 1000, covered: false },
  ])('$what', ({ first, last, offset, count, covered }) => {
    expect(rowsCover(first, last, offset, area, count)).toBe(covered);
  });
});
