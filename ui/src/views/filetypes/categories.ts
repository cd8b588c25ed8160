// The file-type views' data, apart from drawing: the breakdown's rows, the
// categories by size with the hidden ones apart, the category treemap and
// the lists' headings.
import { categoryColors, categoryLabels } from '../../shared/formats/categories';
import { formatCount } from '../../shared/formats/numbers';
import { categorySize, type SizeMode } from '../../shared/formats/sizes';
import type { CategoryTotal, FileCategory } from '../../shared/types';
import { minArea, squarified } from '../../shared/geometry/layout';

// The most files either list asks for.
export const listLimit = 1000;

export interface BreakdownRow {
  category: FileCategory;
  // The label, under the chart's name key.
  name: string;
  value: number;
  count: number;
  color: string;
}

// The visible categories in the scan's order, and the total their shares
// are taken of (1 when it is 0).
export function breakdownRows(totals: readonly CategoryTotal[], hidden: ReadonlySet<FileCategory>, mode: SizeMode) {
  const rows: BreakdownRow[] = totals
    .filter((t) => !hidden.has(t.category))
    .map((t) => ({
      category: t.category,
      name: categoryLabels[t.category],
      value: categorySize(t, mode),
      count: t.fileCount,
      color: categoryColors[t.category],
    }));
  const sum = rows.reduce((s, r) => s + r.value, 0);
  return { rows, total: sum === 0 ? 1 : sum };
}

// Hidden categories that have files here, in the scan's order.
export const hiddenWithFiles = (totals: readonly CategoryTotal[], hidden: ReadonlySet<FileCategory>) =>
  totals.filter((t) => t.fileCount > 0 && hidden.has(t.category));

// Categories with files, largest first (equal sizes in category order),
// split into the visible and the hidden ones.
export function categoriesBySize(totals: readonly CategoryTotal[], hidden: ReadonlySet<FileCategory>, mode: SizeMode) {
  const sorted = totals.filter((t) => t.fileCount > 0).sort((a, b) => categorySize(b, mode) - categorySize(a, mode));
  return {
    visible: sorted.filter((t) => !hidden.has(t.category)),
    hidden: sorted.filter((t) => hidden.has(t.category)),
  };
}

export const capitalised = (key: string) => key.charAt(0).toUpperCase() + key.slice(1);

interface CategoryItem {
  total: CategoryTotal | null;
  size: number;
  value: number;
  children?: CategoryItem[];
}

export interface CategoryTile {
  total: CategoryTotal;
  size: number;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

// One leaf per category, weighing at least 1, 4 px apart; leaves of 4 px or
// less either way are not drawn.
export function layoutCategories(visible: readonly CategoryTotal[], mode: SizeMode, width: number, height: number): CategoryTile[] {
  if (visible.length === 0 || width < minArea || height < minArea) return [];
  const leaves: CategoryItem[] = visible.map((total) => ({ total, size: categorySize(total, mode), value: categorySize(total, mode) }));
  const root: CategoryItem = { total: null, size: 0, value: 0, children: leaves };
  const tiles: CategoryTile[] = [];
  squarified(root, width, height, 4, 4, (leaf, x0, y0, x1, y1) => {
    if (leaf.total) tiles.push({ total: leaf.total, size: leaf.size, x0, y0, x1, y1 });
  });
  return tiles;
}

const files = (n: number) => `${formatCount(n)} file${n === 1 ? '' : 's'}`;

// After "Largest 1000" the suffix would only repeat it.
export const categoryFilesHeading = (n: number, category: FileCategory) =>
  n >= listLimit
    ? `Largest ${listLimit} ${capitalised(category)} files`
    : `${formatCount(n)} ${capitalised(category)} file${n === 1 ? '' : 's'} (largest first)`;

export const largestFilesHeading = (n: number) =>
  n >= listLimit ? `Largest ${listLimit} files` : `${files(n)} on this drive, largest first`;
