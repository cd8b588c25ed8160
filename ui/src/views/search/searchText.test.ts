import { describe, expect, it } from 'vitest';
import { file, folder } from '../../../test-support/records';
import type { TreeNode } from '../../shared/types';
import { compareSearchResults, describeSearch, pastedExtensions } from './searchText';

describe('describeSearch', () => {
  it.each([
    [' report ', ['pdf', 'docx'], ['Documents', 'Work'], 'for \u201creport\u201d in .pdf, .docx inside Documents, Work'],
    ['.pdf', [], [], 'for \u201c.pdf\u201d'],
    ['', ['mp3'], [], 'in .mp3'],
    ['a', [], ['Docs'], 'for \u201ca\u201d inside Docs'],
    ['  ', [], ['Docs'], 'inside Docs'],
    ['', [], [], ''],
  ])('%j %j %j', (query, extensions, names, expected) => expect(describeSearch(query, extensions, names)).toBe(expected));
});

describe('pasted extension lists', () => {
  it.each([
    ['mp3, WAV;.flac', ['mp3', 'WAV', '.flac']],
    [' a\tb\n', ['a', 'b']],
    [',;', []],
    ['pdf', null],
    ['.tar.gz', null],
  ])('%j', (text, expected) => expect(pastedExtensions(text)).toEqual(expected));
});

const names = (nodes: TreeNode[]) => nodes.map((n) => n.name);
const sorted = (nodes: TreeNode[], key: 'name' | 'size' | 'created', dir: 'asc' | 'desc', mode: 'logical' | 'disk' = 'logical') =>
  names([...nodes].sort((a, b) => compareSearchResults(a, b, key, dir, mode)));

describe('the order of the results', () => {
  const day = 86_400_000;
  const nodes: TreeNode[] = [
    file('C:/Report 10', 100, { created: 3 * day, allocatedSize: 4096 }),
    file('C:/report 2', 100, { created: day, allocatedSize: 8192 }),
    file('C:/b.txt', 50, { created: null, allocatedSize: 0 }),
    folder('C:/Album', [], { totalSize: 500, allocatedSize: 1 }),
    file('C:/c.txt', 700, { created: 2 * day }),
    file('C:/a.txt', 5, { created: null }),
    file('C:/éclair', 6, { created: 3 * day }),
  ];

  it.each([
    ['name', 'asc', 'logical', ['a.txt', 'Album', 'b.txt', 'c.txt', 'éclair', 'report 2', 'Report 10']],
    ['name', 'desc', 'logical', ['Report 10', 'report 2', 'éclair', 'c.txt', 'b.txt', 'Album', 'a.txt']],
    // Equal sizes by name ascending in both directions.
    ['size', 'desc', 'logical', ['c.txt', 'Album', 'report 2', 'Report 10', 'b.txt', 'éclair', 'a.txt']],
    ['size', 'asc', 'logical', ['a.txt', 'éclair', 'b.txt', 'report 2', 'Report 10', 'Album', 'c.txt']],
    ['size', 'desc', 'disk', ['report 2', 'Report 10', 'c.txt', 'éclair', 'a.txt', 'Album', 'b.txt']],
    // Undated items last in name order, whichever the direction; equal dates by name.
    ['created', 'desc', 'logical', ['éclair', 'Report 10', 'c.txt', 'report 2', 'a.txt', 'Album', 'b.txt']],
    ['created', 'asc', 'logical', ['report 2', 'c.txt', 'éclair', 'Report 10', 'a.txt', 'Album', 'b.txt']],
  ] as const)('%s %s (%s)', (key, dir, mode, expected) => expect(sorted(nodes, key, dir, mode)).toEqual(expected));
});
