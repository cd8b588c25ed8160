// How the duplicate groups are drawn in turn: each group counts as its
// copies' rows and its heading's, all of one height.
import type { DuplicateGroup } from '../../shared/types';

export const rowHeight = 24;

// Rows that fill a body of this height (a default screen before it is known).
export const rowsInView = (height: number) => Math.ceil((height || 20 * rowHeight) / rowHeight) + 1;

export interface GroupRows {
  // The row each group begins at.
  starts: number[];
  total: number;
}

export function groupRows(groups: readonly DuplicateGroup[]): GroupRows {
  const starts: number[] = [];
  let total = 0;
  for (const group of groups) {
    starts.push(total);
    total += group.files.length + 1;
  }
  return { starts, total };
}

// How many groups begin within the first `rows` rows.
export function groupsWithin({ starts }: GroupRows, rows: number): number {
  let n = 0;
  while (n < starts.length && starts[n]! < rows) n += 1;
  return n;
}

// A group's place in a round that begins at group `first` and wraps round
// to the top, in rows.
export const roundFrom =
  ({ starts, total }: GroupRows, first: number) =>
  (i: number) =>
    (starts[i]! - (starts[first] ?? 0) + total) % Math.max(total, 1);

// The rows of the longest head of `after` whose groups were all drawn of
// `before` (its first `drawn` rows), known by `keyOf`.
export function keptGroups<G extends { files: readonly unknown[] }>(
  before: readonly G[],
  drawn: number,
  after: readonly G[],
  keyOf: (group: G) => string,
): number {
  const shown = new Set<string>();
  let rows = 0;
  for (const group of before) {
    if (rows >= drawn) break;
    shown.add(keyOf(group));
    rows += group.files.length + 1;
  }
  let kept = 0;
  for (const group of after) {
    if (!shown.has(keyOf(group))) break;
    kept += group.files.length + 1;
  }
  return kept;
}

// For each group, one mark a copy: '1' where `test` holds, else '0'; ''
// when it holds for none.
export function marksOf(groups: readonly DuplicateGroup[], test: (path: string) => boolean): string[] {
  return groups.map((group) => {
    let marks = '';
    let any = false;
    for (const file of group.files) {
      const on = test(file.path);
      any ||= on;
      marks += on ? '1' : '0';
    }
    return any ? marks : '';
  });
}
