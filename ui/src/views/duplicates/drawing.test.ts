import { describe, expect, it } from 'vitest';
import { file } from '../../../test-support/records';
import type { DuplicateGroup } from '../../shared/types';
import { copyPlaces, groupHeight, groupRows, groupsWithin, keptGroups, marksAfter, marksBy, marksIn, marksOf, roundFrom, runsOfCopies } from './drawing';

// Groups of 2, 3 and 1 copies, known by their first: rows 0-2, 3-6, 7-8.
const group = (...paths: string[]): DuplicateGroup => ({ size: 1, wasted: paths.length - 1, files: paths.map((p) => file(p, 1)) });
const [a, b, c] = [group('A1', 'A2'), group('B1', 'B2', 'B3'), group('C1')];
const rows = groupRows([a, b, c]);
const keyOf = (g: DuplicateGroup) => g.files[0]!.path;

describe('drawing the duplicate groups in turn', () => {
  it('counts each group as its copies and its heading, and draws it at their height with its padding and border', () => {
    expect(rows).toEqual({ starts: [0, 3, 7], total: 9 });
    expect([a, b, c].map(groupHeight)).toEqual([3 * 24 + 9, 4 * 24 + 9, 2 * 24 + 9]);
  });

  it.each<[number, number[]]>([
    [1, [0, 1, 2]],
    [3, [0, 1, 2]],
    [4, [0, 0, 1]],
    [100, [0, 0, 0]],
  ])('runs of at least %s rows hold the groups %j, every copy found in its run', (least, runs) => {
    const of = runsOfCopies([a, b, c], least);
    expect([a, b, c].map((g) => of.get(g.files[0]!.path))).toEqual(runs);
    expect(of.get('B3')).toBe(runs[1]);
  });

  it.each([
    [0, 0],
    [1, 1],
    [3, 1],
    [4, 2],
    [8, 3],
    [100, 3],
  ])('the first %s rows hold the beginnings of %s groups', (n, groups) => {
    expect(groupsWithin(rows, n)).toBe(groups);
  });

  it.each([
    [0, [0, 3, 7]],
    [1, [6, 0, 4]],
    [2, [2, 5, 0]],
  ])('a round from group %s reaches the groups after it first, then wraps round', (first, places) => {
    const place = roundFrom(rows, first);
    expect([0, 1, 2].map(place)).toEqual(places);
  });

  it.each<[string, number, DuplicateGroup[], number]>([
    ['a clean-up keeps the groups drawn before', 4, [a, group('B1', 'B3'), c], 6],
    ['a group taken out keeps those after it that were drawn', 9, [a, c], 5],
    ['groups never drawn are not kept', 3, [a, b, c], 3],
    ['a group whose first copy went is drawn anew', 9, [group('A2', 'A3'), b], 0],
  ])('%s', (_, drawn, after, kept) => {
    expect(keptGroups([a, b, c], drawn, after, keyOf)).toBe(kept);
  });

  it('marks each copy, and a group with none marked by nothing, alike from a test and from the paths', () => {
    const marked = new Set(['B2', 'B3', 'elsewhere']);
    expect([a, b, c].map((g) => marksOf(g, (p) => marked.has(p)))).toEqual(['', '011', '']);
    expect(marksIn([a, b, c], copyPlaces([a, b, c]), marked)).toEqual(['', '011', '']);
    expect(marksBy(marked, b)).toBe('011');
  });

  it.each<[string, string[], string[]]>([
    ['one path more', ['A1'], ['A1', 'B3']],
    ['one path fewer', ['A1', 'B3'], ['A1']],
    ['one path swapped for another', ['A1'], ['B2']],
    ['a path outside the report', ['A1'], ['A1', 'elsewhere']],
    ['several at once', [], ['A1', 'B1', 'C1']],
    ['none left', ['A1', 'B1'], []],
  ])('marks after %s are those made afresh', (_, from, to) => {
    const groups = [a, b, c];
    const places = copyPlaces(groups);
    const before = { paths: new Set(from), marks: marksIn(groups, places, new Set(from)) };
    expect(marksAfter(groups, places, before, new Set(to))).toEqual(marksIn(groups, places, new Set(to)));
  });
});
