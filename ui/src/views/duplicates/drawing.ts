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

// The height a group is drawn at: its rows, its padding and its border.
export const groupHeight = (group: DuplicateGroup) => (group.files.length + 1) * rowHeight + 9;

// Runs of consecutive groups of at least `rows` rows each (the last may
// hold fewer), numbered from 0, by the path of every copy: a clean-up only
// takes copies away, so each group left is found in its run by any of them.
export function runsOfCopies(groups: readonly DuplicateGroup[], rows: number): ReadonlyMap<string, number> {
  const runs = new Map<string, number>();
  let run = 0;
  let filled = 0;
  for (const group of groups) {
    if (filled >= rows) {
      run += 1;
      filled = 0;
    }
    for (const file of group.files) runs.set(file.path, run);
    filled += group.files.length + 1;
  }
  return runs;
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

// One group's marks, one a copy: '1' where `test` holds, else '0'; '' when
// it holds for none.
export function marksOf(group: DuplicateGroup, test: (path: string) => boolean): string {
  let marks = '';
  let any = false;
  for (const file of group.files) {
    const on = test(file.path);
    any ||= on;
    marks += on ? '1' : '0';
  }
  return any ? marks : '';
}

// A group's marks by the membership of a value that never changes (the
// deletion queue's), made once for each value and group.
const madeMarks = new WeakMap<object, WeakMap<DuplicateGroup, string>>();
export function marksBy(members: { has(path: string): boolean }, group: DuplicateGroup): string {
  let made = madeMarks.get(members);
  if (!made) madeMarks.set(members, (made = new WeakMap()));
  let marks = made.get(group);
  if (marks === undefined) made.set(group, (marks = marksOf(group, (path) => members.has(path))));
  return marks;
}

// Where each copy stands: its group's place and its own in the group.
export function copyPlaces(groups: readonly DuplicateGroup[]): ReadonlyMap<string, [number, number]> {
  const places = new Map<string, [number, number]>();
  groups.forEach((group, g) => group.files.forEach((file, f) => places.set(file.path, [g, f])));
  return places;
}

// Every group's marks of the copies in `paths`, found from the paths: a few
// ticks cost what they are, not what the report holds.
export function marksIn(groups: readonly DuplicateGroup[], places: ReadonlyMap<string, [number, number]>, paths: ReadonlySet<string>): string[] {
  const marked: (Uint8Array | undefined)[] = [];
  for (const path of paths) {
    const place = places.get(path);
    if (!place) continue;
    const [g, f] = place;
    (marked[g] ??= new Uint8Array(groups[g]!.files.length))[f] = 1;
  }
  return groups.map((_, g) => marked[g]?.join('') ?? '');
}

// The marks of `paths` from those of `before`: when one path came or went,
// only its group's are made again.
export function marksAfter(
  groups: readonly DuplicateGroup[],
  places: ReadonlyMap<string, [number, number]>,
  before: { paths: ReadonlySet<string>; marks: readonly string[] },
  paths: ReadonlySet<string>,
): string[] {
  const [more, fewer] = paths.size >= before.paths.size ? [paths, before.paths] : [before.paths, paths];
  let odd: string | null = null;
  if (more.size === fewer.size + 1 && before.marks.length === groups.length) {
    for (const path of more)
      if (!fewer.has(path)) {
        if (odd !== null) return marksIn(groups, places, paths);
        odd = path;
      }
  }
  const place = odd === null ? undefined : places.get(odd);
  if (!place) return odd === null ? marksIn(groups, places, paths) : [...before.marks];
  const marks = [...before.marks];
  marks[place[0]] = marksOf(groups[place[0]]!, (path) => paths.has(path));
  return marks;
}
