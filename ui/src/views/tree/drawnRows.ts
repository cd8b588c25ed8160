import { treeRowHeight } from './columns';

// Whether the rows drawn, first to last, hold every row of `count` that an
// area of `height` shows scrolled to `offset`.
export function rowsCover(first: number, last: number, offset: number, height: number, count: number): boolean {
  if (count === 0) return true;
  const top = Math.min(count - 1, Math.max(0, Math.floor(offset / treeRowHeight)));
  const bottom = Math.min(count - 1, Math.max(top, Math.ceil((offset + height) / treeRowHeight) - 1));
  return first <= top && bottom <= last;
}
