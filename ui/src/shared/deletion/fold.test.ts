import { describe, expect, it } from 'vitest';
import { foldNested, foldPaths } from './fold';

const fold = (paths: string[]) => {
  const { outer, inner } = foldPaths(paths);
  return { outer: outer.map((o) => o.path), inner: Object.fromEntries([...inner].map(([k, v]) => [k, v.map((i) => i.path)])) };
};

describe('folding items that lie inside another one', () => {
  it.each<[string, string[], string[], Record<string, string[]>]>([
    ['nothing nested', ['C:/a', 'C:/b/x'], ['C:/a', 'C:/b/x'], {}],
    ['a folder and its children, selected across the open folder', ['C:/d', 'C:/d/x', 'C:/d/y', 'C:/e'], ['C:/d', 'C:/e'], { 'C:/d': ['C:/d/x', 'C:/d/y'] }],
    ['children before their folder', ['C:/d/x', 'C:/d'], ['C:/d'], { 'C:/d': ['C:/d/x'] }],
    ['deeper items go to the outermost folder', ['C:/d/s/x', 'C:/d/s', 'C:/d'], ['C:/d'], { 'C:/d': ['C:/d/s/x', 'C:/d/s'] }],
    ['a name that only begins like a folder is not inside it', ['C:/d', 'C:/dx', 'C:/d.txt'], ['C:/d', 'C:/dx', 'C:/d.txt'], {}],
    ['everything lies in the drive root', ['C:/', 'C:/a', 'C:/b/c'], ['C:/'], { 'C:/': ['C:/a', 'C:/b/c'] }],
    ['another drive stays apart', ['C:/a', 'D:/a/x'], ['C:/a', 'D:/a/x'], {}],
    ['a path given twice counts once', ['C:/a', 'C:/a'], ['C:/a'], {}],
    ['a path with a trailing slash is not inside itself', ['C:/a', 'C:/a/', 'C:/a/b/'], ['C:/a', 'C:/a/'], { 'C:/a': ['C:/a/b/'] }],
  ])('%s', (_, paths, outer, inner) => {
    expect(fold(paths)).toEqual({ outer, inner });
    // Among many folders, which are looked up another way.
    const others = Array.from({ length: 20 }, (_, i) => `Z:/other${i}`);
    expect(fold([...paths, ...others])).toEqual({ outer: [...outer, ...others], inner });
  });

  it('takes an item known to be a file for one that holds nothing', () => {
    const { outer } = foldNested([
      { path: 'C:/a', isFolder: false },
      { path: 'C:/a/x', isFolder: false },
      { path: 'C:/a/x', isFolder: false },
    ]);
    expect(outer.map((o) => o.path)).toEqual(['C:/a', 'C:/a/x']);
  });

  it('folds 20,000 children of one folder', () => {
    const children = Array.from({ length: 20_000 }, (_, i) => `C:/big/f${i}`);
    const { outer, inner } = foldPaths(['C:/big', ...children]);
    expect(outer.map((o) => o.path)).toEqual(['C:/big']);
    expect(inner.get('C:/big')).toHaveLength(20_000);
  });
});
