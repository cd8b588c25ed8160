import { describe, expect, it } from 'vitest';
import { seeded } from '../../../test-support/random';
import { file, folder, unopened } from '../../../test-support/records';
import type { SizeMode } from '../../shared/formats/sizes';
import type { SortColumn, SortDirection } from '../../shared/stores/scanStore';
import type { FileCategory, FolderNode, TreeNode } from '../../shared/types';
import { buildTreeRows, compareTreeNodes, pruneEmptyFolderRows, rowToQueueItem, TreeSorter, type TreeRowInputs } from './rows';

const names = (nodes: TreeNode[]) => nodes.map((n) => n.name);
const sortedBy = (nodes: TreeNode[], column: SortColumn, direction: SortDirection, mode: SizeMode = 'logical') =>
  names([...nodes].sort((a, b) => compareTreeNodes(a, b, column, direction, mode)));

const mixed: TreeNode[] = [
  file('C:/file2', 10, { extension: 'txt', modified: 5 }),
  file('C:/file10', 10, { extension: 'TXT', modified: null }),
  folder('C:/docs', [file('C:/docs/a', 30)], { modified: 7 }),
  file('C:/Apple', 10, { extension: null, allocatedSize: 4096, modified: 9 }),
  folder('C:/empty', [], { modified: 1 }),
  file('C:/apple', 20, { extension: 'bin', allocatedSize: 0 }),
];

describe('the sort of a folder’s children', () => {
  it.each<[SortColumn, SortDirection, SizeMode, string[]]>([
    // equal values fall back to the names, and a descending order reverses that too
    ['size', 'desc', 'logical', ['docs', 'apple', 'file2', 'file10', 'Apple', 'empty']],
    ['size', 'asc', 'logical', ['empty', 'Apple', 'file10', 'file2', 'apple', 'docs']],
    ['size', 'desc', 'disk', ['Apple', 'docs', 'file2', 'file10', 'empty', 'apple']],
    // not numeric; case counts, lower before upper
    ['name', 'asc', 'logical', ['apple', 'Apple', 'docs', 'empty', 'file10', 'file2']],
    // folders with files first by count, then everything else at 0 in reverse name order
    ['fileCount', 'desc', 'logical', ['docs', 'file2', 'file10', 'empty', 'Apple', 'apple']],
    ['fileCount', 'asc', 'logical', ['apple', 'Apple', 'empty', 'file10', 'file2', 'docs']],
    // folders and files without an extension together as empty text
    ['extension', 'asc', 'logical', ['Apple', 'docs', 'empty', 'apple', 'file2', 'file10']],
    // a missing date counts as 0
    ['modified', 'asc', 'logical', ['apple', 'file10', 'empty', 'file2', 'docs', 'Apple']],
  ])('by %s %s (%s)', (column, direction, mode, want) => {
    expect(sortedBy(mixed, column, direction, mode)).toEqual(want);
  });

  // Sizes of a few bytes take the packed sort, sizes past 2^50 the grouped one.
  it.each([100, 2 ** 50])('sorts a large folder exactly as the comparator does, for every column, direction and mode (unit %d)', (unit) => {
    const next = seeded(7).int;
    const words = ['a', 'B', 'b', 'é', 'e', 'file1', 'file10', 'File2', '_x', ' z'];
    const children: TreeNode[] = Array.from({ length: 600 }, (_, i) => {
      const name = `${words[next(words.length)]}${next(3) === 0 ? '' : i}`;
      return next(4) === 0
        ? unopened(`C:/${name}`, { totalSize: next(5) * unit, allocatedSize: next(3) * 4096, fileCount: next(4), modified: next(3) ? next(5) : null })
        : file(`C:/${name}`, next(6) * unit, { allocatedSize: next(3) * 4096, extension: next(3) ? ['txt', 'TXT', 'jpg'][next(3)]! : null, modified: next(3) ? next(5) : null });
    });
    // The mix the sorts must meet: files and folders in numbers, names and
    // values shared by many, missing dates and extensions.
    const count = (test: (n: TreeNode) => boolean) => children.filter(test).length;
    expect(count((n) => n.kind === 'folder')).toBeGreaterThan(100);
    expect(count((n) => n.kind === 'file')).toBeGreaterThan(300);
    expect(children.length - new Set(names(children)).size).toBeGreaterThan(100);
    expect(count((n) => n.modified === null)).toBeGreaterThan(100);
    expect(count((n) => n.kind === 'file' && n.extension === null)).toBeGreaterThan(100);
    expect(new Set(children.map((n) => (n.kind === 'file' ? n.size : n.totalSize))).size).toBeGreaterThan(4);
    const root = folder('C:/', children);
    for (const column of ['name', 'size', 'fileCount', 'extension', 'modified'] as const)
      for (const direction of ['asc', 'desc'] as const)
        for (const mode of ['logical', 'disk'] as const) {
          const got = new TreeSorter().sorted(root, column, direction, mode);
          expect(names(got), `${column} ${direction} ${mode}`).toEqual(sortedBy(children, column, direction, mode));
        }
  });

  it('keeps a folder’s order while its children hold the same values, with the new records', () => {
    const sorter = new TreeSorter();
    const root = folder('C:/', [file('C:/b', 1), file('C:/a', 2)]);
    const first = sorter.sorted(root, 'size', 'desc', 'logical');
    sorter.endPass();
    const again = { ...root, children: root.children.map((c) => ({ ...c })) };
    const second = sorter.sorted(again, 'size', 'desc', 'logical');
    expect(names(second)).toEqual(names(first));
    expect(second[0]).toBe(again.children[1]);
    sorter.endPass();
    const grown = { ...root, children: [file('C:/b', 3), root.children[1]!] };
    expect(names(sorter.sorted(grown, 'size', 'desc', 'logical'))).toEqual(['b', 'a']);
  });
});

const tree = folder('C:/', [
  folder('C:/docs', [file('C:/docs/a.mp4', 30, { category: 'video' }), file('C:/docs/b.txt', 5, { category: 'document' })]),
  folder('C:/music', [file('C:/music/c.txt', 3, { category: 'document' })]),
  unopened('C:/closed', { totalSize: 50, fileCount: 9 }),
  file('C:/d.mp4', 12, { category: 'video' }),
]);
const inputs = (over: Partial<TreeRowInputs> = {}): TreeRowInputs => ({
  root: tree,
  expanded: new Set(['C:/', 'C:/docs', 'C:/music']),
  sortColumn: 'size',
  sortDirection: 'desc',
  categoryFilter: null,
  sizeMode: 'logical',
  ...over,
});
const listed = (rows: ReturnType<typeof buildTreeRows>) => rows.map((r) => `${'  '.repeat(r.depth)}${r.node.name} ${r.parentSize}`);

describe('the rows of the tree', () => {
  it.each<[string, Partial<TreeRowInputs>, string[]]>([
    ['open folders, largest first', {}, ['C:/ 100', '  closed 100', '  docs 100', '    a.mp4 35', '    b.txt 35', '  d.mp4 100', '  music 100', '    c.txt 3']],
    ['closed folders hide their children', { expanded: new Set(['C:/']) }, ['C:/ 100', '  closed 100', '  docs 100', '  d.mp4 100', '  music 100']],
    ['nothing open but the root is closed', { expanded: new Set() }, ['C:/ 100']],
    [
      'a filter keeps matching files and the folders above them',
      { categoryFilter: 'video' },
      ['C:/ 100', '  docs 100', '    a.mp4 35', '  d.mp4 100'],
    ],
    ['a filter with only the root open', { categoryFilter: 'document', expanded: new Set(['C:/']) }, []],
    ['no result', { root: null }, []],
  ])('%s', (_, over, want) => {
    expect(listed(buildTreeRows(inputs(over)))).toEqual(want);
  });

  it('gives a root of size 0 itself 1 as parent size', () => {
    const rows = buildTreeRows(inputs({ root: folder('C:/', [file('C:/z', 0)]) }));
    expect(rows.map((r) => r.parentSize)).toEqual([1, 0]);
  });

  it('drops folders with nothing listed below them until none is left', () => {
    const row = (name: string, depth: number, kind: 'file' | 'folder' = 'folder') => ({
      node: kind === 'file' ? file(`C:/${name}`, 1) : (folder(`C:/${name}`) as FolderNode),
      depth,
      parentSize: 1,
    });
    const rows = [row('r', 0), row('a', 1), row('a1', 2), row('b', 1), row('f', 2, 'file'), row('c', 1)];
    expect(pruneEmptyFolderRows(rows).map((r) => r.node.name)).toEqual(['r', 'b', 'f']);
  });

  it('turns a row into a queue item with the logical size', () => {
    const [root, docs] = buildTreeRows(inputs({ sizeMode: 'disk', categoryFilter: 'video' as FileCategory }));
    expect(rowToQueueItem(root!)).toEqual({ path: 'C:/', name: 'C:/', size: 100, isFolder: true });
    expect(rowToQueueItem(docs!)).toEqual({ path: 'C:/docs', name: 'docs', size: 35, isFolder: true });
  });
});
