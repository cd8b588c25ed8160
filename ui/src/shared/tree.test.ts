import { describe, expect, it } from 'vitest';
import { file, folder, scanResult, unopened } from '../../test-support/records';
import type { TreeNode } from './types';
import {
  countLoadedNodes,
  cutSubtree,
  findLoadedFolder,
  findLoadedNode,
  findLoadedNodes,
  mergeChildren,
  foldersToRefresh,
  holdersToRead,
  pathAncestors,
  refreshTotals,
  removePaths,
  resolveHeatmapRoot,
} from './tree';

const tree = () =>
  scanResult(
    folder('C:/', [
      folder('C:/Temp', [file('C:/Temp/a.txt', 100, { allocatedSize: 4096 }), folder('C:/Temp/deep', [file('C:/Temp/deep/b', 10)])]),
      unopened('C:/Users', { totalSize: 5000, allocatedSize: 8192, fileCount: 7, subfolderCount: 2 }),
      file('C:/cloud.bin', 700, { allocatedSize: 0, cloudOnly: true }),
    ]),
  );

describe('lookups in the loaded tree', () => {
  it('find folders and nodes by exact path', () => {
    const { root } = tree();
    expect(findLoadedFolder(root, 'C:/Temp/deep')?.path).toBe('C:/Temp/deep');
    expect(findLoadedFolder(root, 'C:/Temp/a.txt')).toBeUndefined();
    expect(findLoadedFolder(root, 'c:/temp')).toBeUndefined();
    expect(findLoadedNode(root, 'C:/')).toMatchObject({ kind: 'folder', path: 'C:/' });
    expect(findLoadedNode(root, 'C:/Temp/deep/b')).toMatchObject({ kind: 'file', size: 10 });
    expect(findLoadedNode(root, 'C:/Users/ann')).toBeUndefined();
  });

  it.each<[string, string[], string[]]>([
    ['paths of one folder and of its subfolder, interleaved', ['C:/Temp/a.txt', 'C:/Temp/deep/b', 'C:/Temp/deep', 'C:/cloud.bin'], ['C:/Temp/a.txt', 'C:/Temp/deep/b', 'C:/Temp/deep', 'C:/cloud.bin']],
    ['the root among them', ['C:/Temp/deep/b', 'C:/'], ['C:/Temp/deep/b', 'C:/']],
    ['below an unopened folder, in another case, or missing', ['C:/Users/ann', 'c:/temp/a.txt', 'C:/Temp/gone', 'C:/Temp/deep/b/x'], []],
    ['a folder and a file whose name continues it', ['C:/Temp', 'C:/Tempo/x'], ['C:/Temp']],
  ])('many paths at once: %s', (_, paths, found) => {
    const { root } = tree();
    expect([...findLoadedNodes(root, paths).keys()].sort()).toEqual([...found].sort());
    expect(countLoadedNodes(root, new Set(paths))).toBe(found.length);
  });
});

describe('mergeChildren', () => {
  it('puts the children in as received and renews only the folders on the way', () => {
    const before = tree();
    const children = [unopened('C:/Users/ann'), file('C:/Users/x', 1)];
    const root = mergeChildren(before.root, 'C:/Users', children);
    const users = findLoadedFolder(root, 'C:/Users')!;
    expect(users.children).toBe(children);
    expect([users.childrenLoaded, users.hasChildren, users.totalSize]).toEqual([true, true, 5000]);
    expect(root).not.toBe(before.root);
    expect(findLoadedFolder(root, 'C:/Temp')).toBe(findLoadedFolder(before.root, 'C:/Temp'));
    expect(findLoadedNode(root, 'C:/Temp/a.txt')).toBe(findLoadedNode(before.root, 'C:/Temp/a.txt'));
  });

  // A sibling whose name begins with the folder's must not be taken for it.
  it.each([
    ['C:/Temp/deep/inner', ['C:/', 'C:/Temp', 'C:/Temp/deep'], ['C:/Tempo']],
    ['C:/Tempo/inner', ['C:/', 'C:/Tempo'], ['C:/Temp', 'C:/Temp/deep']],
    ['C:/elsewhere/inner', [], ['C:/', 'C:/Temp', 'C:/Temp/deep', 'C:/Tempo']],
  ])('loads %s renewing %j and keeping %j', (target, renewed, kept) => {
    const before = folder('C:/', [
      folder('C:/Temp', [folder('C:/Temp/deep', [unopened('C:/Temp/deep/inner')])]),
      folder('C:/Tempo', [unopened('C:/Tempo/inner')]),
    ]);
    const children = [file(`${target}/x`, 1)];
    const root = mergeChildren(before, target, children);
    if (renewed.length > 0) expect(findLoadedFolder(root, target)?.children).toBe(children);
    for (const path of renewed) expect(findLoadedFolder(root, path), path).not.toBe(findLoadedFolder(before, path));
    for (const path of kept) expect(findLoadedFolder(root, path), path).toBe(findLoadedFolder(before, path));
  });

  it('an empty list leaves a loaded folder without children', () => {
    const root = mergeChildren(tree().root, 'C:/Users', []);
    expect(findLoadedFolder(root, 'C:/Users')).toMatchObject({ hasChildren: false, childrenLoaded: true, children: [] });
  });
});

describe('removePaths', () => {
  it('lowers every loaded ancestor and moves the freed space to free', () => {
    const before = tree();
    const after = removePaths(before, ['C:\\Temp\\a.txt']);
    expect(findLoadedNode(after.root, 'C:/Temp/a.txt')).toBeUndefined();
    expect(after.root.allocatedSize).toBe(before.root.allocatedSize - 4096);
    expect(findLoadedFolder(after.root, 'C:/Temp')!.allocatedSize).toBe(10);
    expect([after.root.totalSize, after.root.fileCount]).toEqual([before.root.totalSize - 100, before.root.fileCount - 1]);
    expect([after.driveUsed, after.driveFree]).toEqual([600_000 - 4096, 400_000 + 4096]);
    expect(after.categoryTotals).toBe(before.categoryTotals);
  });

  it('an online-only file lowers the online-only size by its size, the size on disk by nothing', () => {
    const before = tree();
    const after = removePaths(before, ['C:/cloud.bin']);
    expect(before.root.cloudOnlySize - after.root.cloudOnlySize).toBe(700);
    expect(after.root.allocatedSize).toBe(before.root.allocatedSize);
  });

  it('keeps the totals of folders that were never opened, and counts folders with their subfolders', () => {
    const before = tree();
    const after = removePaths(before, ['C:/Users/ann/x', 'C:/Temp/deep']);
    expect(findLoadedFolder(after.root, 'C:/Users')!.totalSize).toBe(5000);
    expect(after.root.subfolderCount).toBe(before.root.subfolderCount - 1);
    expect(findLoadedFolder(after.root, 'C:/Temp')!.hasChildren).toBe(true);
  });

  it('never lets used space fall below 0', () => {
    const before = tree();
    const after = removePaths({ ...before, driveUsed: 100 }, ['C:/Temp']);
    expect(after.driveUsed).toBe(0);
  });
});

describe('removePaths matches a path as given first', () => {
  // Twins by case and by backslash, all loaded.
  const twins = () =>
    scanResult(
      folder('C:/', [
        file('C:/q\\one', 1),
        folder('C:/q', [file('C:/q/one', 2)]),
        folder('C:/b', [file('C:/b/P.txt', 4), file('C:/b/p.txt', 8)]),
      ]),
    );
  it.each<[string, string[], string[]]>([
    ['a name holding a backslash leaves its twin with a slash', ['C:/q\\one'], ['C:/q/one', 'C:/b/P.txt', 'C:/b/p.txt']],
    ['the slash form only when the path as given names nothing', ['C:\\q\\one'], ['C:/q\\one', 'C:/b/P.txt', 'C:/b/p.txt']],
    ['case counts', ['C:/b/P.txt'], ['C:/q\\one', 'C:/q/one', 'C:/b/p.txt']],
    ['another case names nothing', ['c:/b/p.txt', 'C:/B/p.txt'], ['C:/q\\one', 'C:/q/one', 'C:/b/P.txt', 'C:/b/p.txt']],
    ['a path given twice', ['C:/b/p.txt', 'C:/b/p.txt'], ['C:/q\\one', 'C:/q/one', 'C:/b/P.txt']],
    ['an empty list', [], ['C:/q\\one', 'C:/q/one', 'C:/b/P.txt', 'C:/b/p.txt']],
  ])('%s', (_, paths, left) => {
    const after = removePaths(twins(), paths);
    const files = [...findLoadedNodes(after.root, ['C:/q\\one', 'C:/q/one', 'C:/b/P.txt', 'C:/b/p.txt']).keys()];
    expect(files.sort()).toEqual([...left].sort());
    expect(after.root.fileCount).toBe(left.length);
  });

  it('takes the caller’s word on what a path names', () => {
    const after = removePaths(twins(), ['C:/b\\P.txt'], () => false);
    expect(findLoadedNode(after.root, 'C:/b/P.txt')).toBeUndefined();
    expect(findLoadedNode(removePaths(twins(), ['C:/q\\one'], () => true).root, 'C:/q/one')).toBeDefined();
  });
});

describe('the back end’s totals after a prune', () => {
  // C:/Temp is open and holds the unopened C:/Temp/deep2; C:/Users was
  // never opened; C:/Other is open and off every deleted path's way.
  const before = () =>
    scanResult(
      folder('C:/', [
        folder('C:/Temp', [file('C:/Temp/a.txt', 100), unopened('C:/Temp/deep2', { totalSize: 50, allocatedSize: 50, fileCount: 5, subfolderCount: 1 })]),
        unopened('C:/Users', { totalSize: 5000, allocatedSize: 8192, fileCount: 7, subfolderCount: 2 }),
        folder('C:/Other', [file('C:/Other/o', 9)]),
      ]),
      { categoryTotals: [{ category: 'other', totalSize: 5159, allocatedSize: 9000, fileCount: 14 }] },
    );
  const deleted = ['C:/Users/ann/x', 'C:/Users/ann/y', 'C:/Temp/deep2/a', 'C:/Temp/deep2/sub/b'];
  const summary = () =>
    scanResult(
      folder('C:/', [
        unopened('C:/Temp', { totalSize: 130, fileCount: 4, subfolderCount: 2 }),
        unopened('C:/Users', { totalSize: 4000, allocatedSize: 4096, fileCount: 5, subfolderCount: 2 }),
        unopened('C:/Other', { totalSize: 9, fileCount: 1 }),
      ]),
      {
        driveUsed: 590_000,
        driveFree: 410_000,
        largestFiles: [file('C:/Users/ann/z', 3000)],
        categoryTotals: [{ category: 'other', totalSize: 4139, allocatedSize: 4235, fileCount: 10 }],
      },
    );
  const deep2 = unopened('C:/Temp/deep2', { totalSize: 30, allocatedSize: 30, fileCount: 3, subfolderCount: 0, hasChildren: true });

  it('asks once for each unopened folder below the root’s children on a deleted path’s way, in either form', () => {
    const { root } = before();
    expect(foldersToRefresh(root, deleted)).toEqual(['C:/Temp/deep2']);
    expect(foldersToRefresh(root, ['C:/Temp/deep2\\c'])).toEqual(['C:/Temp/deep2']);
    expect(foldersToRefresh(root, ['C:/Users/x', 'C:/Temp/a.txt', 'C:/Tempo/deep2/x'])).toEqual([]);
    expect(foldersToRefresh(root, [])).toEqual([]);
  });

  it('puts the answers in place, sums the ancestors again and takes the derived lists whole', () => {
    const old = before();
    const after = refreshTotals(old, summary(), [deep2], deleted);
    expect(findLoadedFolder(after.root, 'C:/Users')).toMatchObject({ totalSize: 4000, allocatedSize: 4096, fileCount: 5, childrenLoaded: false });
    expect(findLoadedFolder(after.root, 'C:/Temp')).toMatchObject({ totalSize: 130, fileCount: 4, subfolderCount: 1, childrenLoaded: true });
    expect([after.root.totalSize, after.root.fileCount, after.root.subfolderCount]).toEqual([4139, 10, 6]);
    expect(after.root.allocatedSize).toBe(130 + 4096 + 9);
    expect(after).toMatchObject({ driveUsed: 590_000, driveFree: 410_000, largestFiles: summary().largestFiles, categoryTotals: summary().categoryTotals });
    expect(findLoadedFolder(after.root, 'C:/Other')).toBe(findLoadedFolder(old.root, 'C:/Other'));
  });

  it('a folder opened meanwhile sums its children instead of keeping its old totals', () => {
    const opened = { ...before(), root: mergeChildren(before().root, 'C:/Temp/deep2', []) };
    const after = refreshTotals(opened, summary(), [deep2], deleted);
    expect(findLoadedFolder(after.root, 'C:/Temp/deep2')).toMatchObject({ totalSize: 0, fileCount: 0, hasChildren: false });
    expect(findLoadedFolder(after.root, 'C:/Temp')!.totalSize).toBe(100);
  });
});

describe('files whose deleted link held their blocks', () => {
  const MiB = 1024 * 1024;
  // C:/a is open and holds the moved link; C:/u is open and holds the
  // unopened C:/u/deep; C:/n was never opened.
  const before = () =>
    scanResult(
      folder('C:/', [
        folder('C:/a', [file('C:/a/link', 4 * MiB, { allocatedSize: 0 }), file('C:/a/own', 10)]),
        folder('C:/u', [unopened('C:/u/deep', { totalSize: 4 * MiB, allocatedSize: 0, fileCount: 1 })]),
        unopened('C:/n', { totalSize: 4 * MiB, allocatedSize: 0, fileCount: 1 }),
        file('C:/top', 4 * MiB, { allocatedSize: 0 }),
      ]),
    );

  it.each([
    ['in an open folder: its folder at depth 1', 'C:/a/link', [], ['C:/a']],
    ['in an unopened folder below an open one: that folder at depth 0', 'C:/u/deep/link', ['C:/u/deep'], []],
    ['in a root child never opened: the summary tells', 'C:/n/link', [], []],
    ['beside the root’s children: the summary tells', 'C:/top', [], []],
  ])('a moved file %s', (_, moved, depth0, depth1) => {
    const { root } = before();
    expect(foldersToRefresh(root, [moved])).toEqual(depth0);
    expect(holdersToRead(root, [moved])).toEqual(depth1);
  });

  it('takes the moved files’ sizes on disk and sums their ancestors again', () => {
    const old = before();
    const summary = scanResult(
      folder('C:/', [
        unopened('C:/a', { totalSize: 4 * MiB + 10, allocatedSize: 4 * MiB + 10, fileCount: 2 }),
        unopened('C:/u', { totalSize: 4 * MiB, allocatedSize: 4 * MiB, fileCount: 1, subfolderCount: 1 }),
        unopened('C:/n', { totalSize: 4 * MiB, allocatedSize: 0, fileCount: 1 }),
        file('C:/top', 4 * MiB, { allocatedSize: 4 * MiB }),
      ]),
      { driveUsed: 123 },
    );
    const deep = unopened('C:/u/deep', { totalSize: 4 * MiB, allocatedSize: 4 * MiB, fileCount: 1 });
    const moved = [file('C:/a/link', 4 * MiB, { allocatedSize: 4 * MiB }), file('C:/top', 4 * MiB, { allocatedSize: 4 * MiB })];
    const after = refreshTotals(old, summary, [deep], [], moved);
    expect(findLoadedNode(after.root, 'C:/a/link')).toMatchObject({ allocatedSize: 4 * MiB, size: 4 * MiB });
    expect(findLoadedNode(after.root, 'C:/top')).toMatchObject({ allocatedSize: 4 * MiB });
    expect(findLoadedFolder(after.root, 'C:/a')!.allocatedSize).toBe(4 * MiB + 10);
    expect(findLoadedFolder(after.root, 'C:/u')!.allocatedSize).toBe(4 * MiB);
    expect(after.root.allocatedSize).toBe(3 * 4 * MiB + 10);
    expect(after.root.totalSize).toBe(old.root.totalSize);
    expect(after.driveUsed).toBe(123);
    // A file whose record did not change stays the same record.
    expect(findLoadedNode(after.root, 'C:/a/own')).toBe(findLoadedNode(old.root, 'C:/a/own'));
  });
});

describe('cutSubtree', () => {
  // A reply of C:/Temp two levels deep; `without` leaves out what a prune
  // removed, its folders summed anew by the fixture as the back end sums them.
  const reply = (without: ReadonlySet<string> = new Set()) => {
    const keep = (nodes: TreeNode[]) => nodes.filter((n) => !without.has(n.path));
    return folder(
      'C:/Temp',
      keep([
        folder('C:/Temp/a', keep([file('C:/Temp/a/x', 10), file('C:/Temp/a/cloud', 70, { allocatedSize: 0, cloudOnly: true })])),
        folder('C:/Temp/b', keep([unopened('C:/Temp/b/deep', { totalSize: 500, fileCount: 4, subfolderCount: 1 }), file('C:/Temp/b/y', 3)])),
        folder('C:/Temp/c', keep([file('C:/Temp/c/z', 1)]), { modified: 1700000000000 }),
        file('C:/Temp/t', 5),
      ]),
    );
  };

  it.each<[string, string[]]>([
    ['files, one online only', ['C:/Temp/a/x', 'C:/Temp/a/cloud', 'C:/Temp/t']],
    ['an unopened folder whole, and a folder with what it held', ['C:/Temp/b/deep', 'C:/Temp/c', 'C:/Temp/c/z']],
    ['paths the reply never held, beside one it did', ['C:/Temp/a/gone', 'C:/Temp/b/y', 'C:/Tempo/x', 'D:/Temp/t']],
  ])('answers as the pruned tree would: %s', (_, deleted) => {
    const before = reply();
    const after = cutSubtree(before, deleted);
    expect(after).toEqual(reply(new Set(deleted)));
    // A folder on no deleted path's way stays the record it was.
    for (const kept of before.children)
      if (kept.kind === 'folder' && !deleted.some((p) => p.startsWith(`${kept.path}/`)))
        expect(after!.children.find((c) => c.path === kept.path)).toBe(kept);
  });

  it('keeps the reply itself when nothing below it was deleted', () => {
    const before = reply();
    expect(cutSubtree(before, ['C:/Tempo', 'C:/Other/t'])).toBe(before);
  });

  it.each<[string, string[]]>([
    ['below a folder whose children the reply does not hold', ['C:/Temp/t', 'C:/Temp/b/deep/f']],
    ['the reply’s folder itself', ['C:/Temp']],
    ['a folder above it', ['C:/']],
    ['a path with a backslash', ['C:/Temp/a\\x']],
  ])('cannot tell the answer for %s', (_, deleted) => expect(cutSubtree(reply(), deleted)).toBeNull());
});

describe('pathAncestors', () => {
  it.each([
    ['C:/', 'C:/Users/ann/a.txt', ['C:/', 'C:/Users', 'C:/Users/ann', 'C:/Users/ann/a.txt']],
    ['C:/', 'C:/pagefile.sys', ['C:/', 'C:/pagefile.sys']],
    ['C:/', 'C:/', ['C:/']],
    ['C:/', 'C:', ['C:/']],
    ['C:/', 'D:/x', ['C:/']],
    ['C:/', 'c:/x', ['C:/']],
    ['/data/', '/data//x/y', ['/data/', '/data/x', '/data/x/y']],
    ['C:/Temp', 'C:/Temp/a', ['C:/Temp', 'C:/Temp/a']],
  ])('%s to %s', (root, path, expected) => expect(pathAncestors(root, path)).toEqual(expected));
});

describe('the heat-map root', () => {
  it.each([
    [null, 'C:/'],
    ['C:/', 'C:/'],
    ['C:/Temp/deep', 'C:/Temp/deep'],
    // Not shown gone: below a folder whose children never loaded.
    ['C:/Users/ann/x', 'C:/Users/ann/x'],
    // Gone from a loaded folder, a file, outside the root.
    ['C:/Temp/gone', 'C:/'],
    ['C:/Temp/a.txt', 'C:/'],
    ['D:/Data', 'C:/'],
    ['C:', 'C:/'],
  ])('%s shows %s', (chosen, expected) => expect(resolveHeatmapRoot(tree().root, chosen)).toBe(expected));
});
