import { describe, expect, it } from 'vitest';
import type { CategoryTotal, FileCategory } from '../../shared/types';
import { breakdownRows, categoriesBySize, categoryFilesHeading, hiddenWithFiles, largestFilesHeading, layoutCategories } from './categories';

const total = (category: FileCategory, totalSize: number, allocatedSize: number, fileCount = 1): CategoryTotal => ({
  category,
  totalSize,
  allocatedSize,
  fileCount,
});
// In category order, as a scan lists them.
const totals = [total('video', 300, 0, 2), total('image', 300, 400, 5), total('document', 900, 100, 1), total('code', 0, 0, 3), total('other', 50, 50, 0)];

describe('the breakdown', () => {
  it('keeps the scan order, drops hidden categories, and takes shares of the visible total', () => {
    const { rows, total: sum } = breakdownRows(totals, new Set(['document']), 'logical');
    expect(rows.map((r) => [r.category, r.name, r.value, r.count, r.color])).toEqual([
      ['video', 'Video', 300, 2, '#3b82f6'],
      ['image', 'Images', 300, 5, '#a855f7'],
      ['code', 'Code', 0, 3, '#06b6d4'],
      ['other', 'Other', 50, 0, '#94a3b8'],
    ]);
    expect(sum).toBe(650);
    expect(breakdownRows(totals, new Set(), 'disk').rows.map((r) => r.value)).toEqual([0, 400, 100, 0, 50]);
    expect(breakdownRows([total('code', 0, 0)], new Set(), 'logical').total).toBe(1);
  });

  it('lists the hidden categories that have files, in the scan order', () => {
    expect(hiddenWithFiles(totals, new Set(['other', 'code', 'video', 'audio'])).map((t) => t.category)).toEqual(['video', 'code']);
  });
});

describe('categories by size', () => {
  it.each<['logical' | 'disk', ReadonlySet<FileCategory>, string[], string[]]>([
    ['logical', new Set(['image']), ['document', 'video', 'code'], ['image']],
    ['disk', new Set(['document', 'code']), ['image', 'video'], ['document', 'code']],
  ])('by %s size, equal ones in category order, without empty categories', (mode, hidden, visible, hiddenOnes) => {
    const split = categoriesBySize(totals, hidden, mode);
    expect(split.visible.map((t) => t.category)).toEqual(visible);
    expect(split.hidden.map((t) => t.category)).toEqual(hiddenOnes);
  });

  it('lays out one tile per visible category, a zero-size one included, largest first', () => {
    const { visible } = categoriesBySize(totals, new Set(), 'logical');
    const tiles = layoutCategories(visible, 'logical', 600, 400);
    expect(tiles.map((t) => t.total.category)).toEqual(['document', 'video', 'image']);
    expect(layoutCategories(visible, 'logical', 600, 9)).toEqual([]);
    const roomy = layoutCategories([total('code', 0, 0)], 'logical', 100, 100);
    expect(roomy).toMatchObject([{ size: 0, x0: 0, y0: 0, x1: 100, y1: 100 }]);
  });
});

describe('the list headings', () => {
  it.each<[number, string, string]>([
    [1, '1 Video file (largest first)', '1 file on this drive, largest first'],
    [2, '2 Video files (largest first)', '2 files on this drive, largest first'],
    [999, '999 Video files (largest first)', '999 files on this drive, largest first'],
    [1000, 'Largest 1000 Video files', 'Largest 1000 files'],
    [1001, 'Largest 1000 Video files', 'Largest 1000 files'],
    [1200, 'Largest 1000 Video files', 'Largest 1000 files'],
  ])('%d files', (n, category, largest) => {
    expect(categoryFilesHeading(n, 'video')).toBe(category);
    expect(largestFilesHeading(n)).toBe(largest);
  });
});
