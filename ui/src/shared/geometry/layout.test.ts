import { describe, expect, it } from 'vitest';
import { hierarchy, treemap } from 'd3-hierarchy';
import { seeded } from '../../../test-support/random';
import { file, folder } from '../../../test-support/records';
import type { FolderEntry } from '../types';
import { buildHeatmapHierarchy, layoutFiles, layoutOverview, layoutPrepared, prepareFiles, type HeatmapNode } from './layout';

// The reply of get_subtree for C:/a: a folder with a deep chain, files and an
// empty folder.
const deep = folder('C:/a/d1', [folder('C:/a/d1/d2', [folder('C:/a/d1/d2/d3', [folder('C:/a/d1/d2/d3/d4', [file('C:/a/d1/d2/d3/d4/f', 10)])])])]);
const reply: FolderEntry = folder('C:/a', [
  file('C:/a/big.bin', 600, { category: 'archive', allocatedSize: 4096 }),
  deep,
  folder('C:/a/empty'),
  file('C:/a/cloud.mp4', 300, { category: 'video', allocatedSize: 0, cloudOnly: true }),
]);

// name:value, children in brackets.
const shape = (n: HeatmapNode): string =>
  `${n.name}:${n.value}${n.category ? `/${n.category}` : ''}${n.children ? `[${n.children.map(shape).join(' ')}]` : ''}`;

describe('buildHeatmapHierarchy', () => {
  it.each<[string, ReadonlySet<string> | undefined, 'logical' | 'disk', string]>([
    ['everything, by logical size', undefined, 'logical', 'a:910[big.bin:600/archive d1:10[d2:10[d3:10[d4:10]]] empty:0 cloud.mp4:300/video]'],
    ['by size on disk', new Set(), 'disk', 'a:4106[big.bin:4096/archive d1:10[d2:10[d3:10[d4:10]]] empty:0 cloud.mp4:0/video]'],
    ['hidden paths left out at every level', new Set(['C:/a/big.bin', 'C:/a/d1/d2/d3', 'C:/other']), 'logical', 'a:910[d1:10[d2:10[]] empty:0 cloud.mp4:300/video]'],
    ['the shown folder itself never hidden', new Set(['C:/a']), 'logical', 'a:910[big.bin:600/archive d1:10[d2:10[d3:10[d4:10]]] empty:0 cloud.mp4:300/video]'],
  ])('%s', (_, hidden, mode, want) => {
    expect(shape(buildHeatmapHierarchy(reply, 4, hidden, mode))).toBe(want);
  });

  it('stops at the depth limit and marks folders and files', () => {
    const root = buildHeatmapHierarchy(reply, 2);
    const d1 = root.children![1]!;
    expect(d1.children![0]).toEqual({ name: 'd2', path: 'C:/a/d1/d2', value: 10, category: null, isFolder: true });
    expect(root.children![0]).toEqual({ name: 'big.bin', path: 'C:/a/big.bin', value: 600, category: 'archive', isFolder: false });
  });
});

const area = (t: { x0: number; y0: number; x1: number; y1: number }) => (t.x1 - t.x0) * (t.y1 - t.y0);

describe('layoutFiles', () => {
  it('tiles whole pixels in pre-order, 1 px apart, edge to edge', () => {
    const tiles = layoutFiles(buildHeatmapHierarchy(reply, 4), 400, 300);
    expect(tiles.map((t) => t.node.name)).toEqual(['big.bin', 'cloud.mp4', 'd4', 'empty']);
    for (const t of tiles) for (const v of [t.x0, t.y0, t.x1, t.y1]) expect(Number.isInteger(v)).toBe(true);
    const [big, cloud] = tiles;
    expect(big!.x0).toBe(0);
    expect(big!.y0).toBe(0);
    expect(Math.max(...tiles.map((t) => t.x1))).toBe(400);
    // Sizes 600 and 300 share the area two to one, less the gap.
    expect(area(big!) / area(cloud!)).toBeCloseTo(2, 1);
  });

  it('weighs a zero-byte item as 1, and a folder with every child hidden as its own size', () => {
    const hidden = new Set(['C:/a/big.bin', 'C:/a/cloud.mp4', 'C:/a/d1/d2']);
    const tiles = layoutFiles(buildHeatmapHierarchy(reply, 4, hidden), 100, 100);
    // d1 (10 bytes, its child hidden) against empty (1): ten to one.
    expect(tiles.map((t) => t.node.name)).toEqual(['d1', 'empty']);
    expect(area(tiles[0]!) / area(tiles[1]!)).toBeGreaterThan(5);
    const disk = layoutFiles(buildHeatmapHierarchy(reply, 4, new Set(['C:/a/big.bin']), 'disk'), 100, 100);
    // The online-only file takes no space on disk and weighs 1, as the empty folder does.
    expect(disk.map((t) => [t.node.name, t.node.value, area(t)])).toEqual([
      ['d4', 10, expect.any(Number)],
      ['empty', 0, expect.any(Number)],
      ['cloud.mp4', 0, expect.any(Number)],
    ]);
    expect(Math.abs(area(disk[1]!) - area(disk[2]!))).toBeLessThan(area(disk[1]!) / 5);
  });

  it('keeps the reply order among equal sizes', () => {
    const even = folder('C:/e', [file('C:/e/x', 5), file('C:/e/y', 5), file('C:/e/z', 5)]);
    expect(layoutFiles(buildHeatmapHierarchy(even, 4), 90, 30).map((t) => t.node.name)).toEqual(['x', 'y', 'z']);
  });

  it.each([
    [9, 300],
    [300, 9],
  ])('draws nothing in an area of %d x %d', (w, h) => {
    expect(layoutFiles(buildHeatmapHierarchy(reply, 4), w, h)).toEqual([]);
  });

  it('draws an empty shown folder as one tile over the area', () => {
    expect(layoutFiles(buildHeatmapHierarchy(folder('C:/a/empty'), 4), 50, 40)).toMatchObject([{ x0: 0, y0: 0, x1: 50, y1: 40, node: { name: 'empty' } }]);
  });

  it('drops tiles of 2 px or less either way', () => {
    const many = folder('C:/m', [file('C:/m/huge', 1_000_000), ...Array.from({ length: 50 }, (_, i) => file(`C:/m/t${i}`, 1))]);
    const tiles = layoutFiles(buildHeatmapHierarchy(many, 4), 200, 200);
    expect(tiles.map((t) => t.node.name)).toEqual(['huge']);
  });
});

describe('layoutOverview', () => {
  it('lays out the visible children 6 px apart with their share of the largest', () => {
    const tiles = layoutOverview(reply, 400, 300, new Set(['C:/a/d1']));
    expect(tiles.map((t) => [t.name, t.size, t.value, t.isFolder])).toEqual([
      ['big.bin', 600, 600, false],
      ['cloud.mp4', 300, 300, false],
    ]);
    expect(tiles.map((t) => t.t)).toEqual([1, 0.5]);
    const [a, b] = tiles;
    expect(Math.min(Math.abs(b!.x0 - a!.x1), Math.abs(b!.y0 - a!.y1))).toBe(6);
  });

  it('uses the size by mode, at least 1, for the layout and the shade', () => {
    const tiles = layoutOverview(reply, 400, 300, undefined, 'disk');
    expect(tiles[0]).toMatchObject({ name: 'big.bin', size: 4096, t: 1 });
    const cloud = layoutOverview(reply, 4000, 3000, new Set(['C:/a/big.bin', 'C:/a/d1']), 'disk').find((t) => t.name === 'cloud.mp4');
    expect(cloud).toMatchObject({ size: 0, value: 1, t: 1 });
  });

  it('has no tiles without children or room', () => {
    expect(layoutOverview(folder('C:/a/empty'), 400, 300)).toEqual([]);
    expect(layoutOverview(reply, 400, 9)).toEqual([]);
    expect(layoutOverview(null, 400, 300)).toEqual([]);
  });
});

// What a random tree holds, for the tests that assert the mix they rely on.
function mixOf(tree: FolderEntry) {
  const mix = { files: 0, folders: 0, zero: 0, pages: 0, large: 0, unallocated: 0, deepest: 0, crowded: 0 };
  const walk = (f: FolderEntry, depth: number) => {
    mix.deepest = Math.max(mix.deepest, depth);
    if (f.children.length >= 300) mix.crowded += 1;
    for (const c of f.children) {
      if (c.kind === 'folder') {
        mix.folders += 1;
        walk(c, depth + 1);
        continue;
      }
      mix.files += 1;
      if (c.size === 0) mix.zero += 1;
      if (c.size === 4096) mix.pages += 1;
      if (c.size >= 10 ** 6) mix.large += 1;
      if (c.allocatedSize === 0) mix.unallocated += 1;
    }
  };
  walk(tree, 0);
  return mix;
}

describe('the pruned layout', () => {
  // The library's own treemap over the whole hierarchy, its leaves filtered
  // afterwards: what the maps must draw.
  function reference(root: HeatmapNode, width: number, height: number) {
    const tree = hierarchy(root, (d) => d.children)
      .sum((d) => (d.children && d.children.length > 0 ? 0 : Math.max(1, d.value)))
      .sort((a, b) => b.value! - a.value!);
    return treemap<HeatmapNode>().size([width, height]).paddingInner(1).round(true)(tree)
      .leaves()
      .filter((n) => n.x1 - n.x0 > 2 && n.y1 - n.y0 > 2)
      .map((n) => ({ x0: n.x0, y0: n.y0, x1: n.x1, y1: n.y1, node: n.data }));
  }

  // A random tree: wide folders of skewed sizes, zero-byte and equal items.
  function randomTree(seed: number): FolderEntry {
    const next = seeded(seed).float;
    const make = (path: string, depth: number): FolderEntry => {
      const n = depth === 0 ? 8 + Math.floor(next() * 32) : Math.floor(next() * 12);
      const children = Array.from({ length: n }, (_, i) => {
        const p = `${path}/${i}`;
        if (depth < 4 && next() < 0.3) return { kind: 'folder' as const, ...make(p, depth + 1) };
        const r = next();
        return file(p, r < 0.1 ? 0 : r < 0.2 ? 4096 : Math.floor(10 ** (next() * 7)));
      });
      return folder(path, children);
    };
    return make('C:', 0);
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8])('draws what the library’s treemap draws (tree %d)', (seed) => {
    const tree = randomTree(seed);
    const mix = mixOf(tree);
    expect(mix.files).toBeGreaterThan(100);
    expect(mix.deepest).toBe(4);
    for (const kind of [mix.zero, mix.pages, mix.large]) expect(kind).toBeGreaterThanOrEqual(10);
    // A wide folder, whose rows stop once the rest of its area is too small.
    tree.children.push(folder('C:/wide', Array.from({ length: 3000 }, (_, i) => file(`C:/wide/${i}`, seed % 2 ? 5000 - i : (i * 7919) % 6007))));
    const root = buildHeatmapHierarchy(tree, 4);
    for (const [w, h] of [
      [512, 560],
      [97, 33],
    ] as const)
      expect(layoutFiles(root, w, h)).toEqual(reference(root, w, h));
  });
});

describe('the hierarchy cut to what can be drawn', () => {
  // A random tree of wide folders whose sizes fall on either side of the cut:
  // long tails of small files, zero-byte files, equal sizes, folders of tiny
  // files, beside a few large ones.
  function wideTree(seed: number): FolderEntry {
    const next = seeded(seed).float;
    const size = () => {
      const r = next();
      return r < 0.05 ? 0 : r < 0.15 ? 4096 : Math.floor(10 ** (next() * 9));
    };
    const make = (path: string, depth: number): FolderEntry => {
      const n = depth === 0 ? 6 + Math.floor(next() * 24) : Math.floor(next() * (depth === 1 ? 600 : 40));
      const children = Array.from({ length: n }, (_, i) => {
        const p = `${path}/${i}`;
        if (depth < 5 && next() < 0.15) return { kind: 'folder' as const, ...make(p, depth + 1) };
        return file(p, size(), { allocatedSize: next() < 0.5 ? 0 : size() });
      });
      return folder(path, children);
    };
    const tree = make('C:', 0);
    tree.children.push(folder('C:/tiny', Array.from({ length: 2000 }, (_, i) => file(`C:/tiny/${i}`, i % 3))));
    return tree;
  }

  const hiddenOf = (tree: FolderEntry) => new Set(tree.children.filter((_, i) => i % 4 === 1).map((c) => c.path));

  it.each<[number, 'logical' | 'disk', boolean, [number, number], [number, number]]>([
    [1, 'logical', false, [600, 400], [600, 400]],
    [2, 'disk', false, [600, 400], [600, 400]],
    [3, 'logical', true, [600, 400], [600, 400]],
    [4, 'logical', false, [1400, 900], [700, 450]],
    [5, 'disk', true, [1400, 900], [333, 897]],
    // A tree with files large enough to be drawn in so small an area.
    [9, 'logical', false, [97, 33], [97, 33]],
    [7, 'logical', true, [2000, 2000], [2000, 11]],
    [8, 'disk', false, [50, 1200], [50, 1200]],
  ])('tree %d by %s size, hidden paths %s, made for %j, laid out in %j: the tiles of the whole hierarchy', (seed, mode, withHidden, [mw, mh], [w, h]) => {
    const tree = wideTree(seed);
    const mix = mixOf(tree);
    // The tiny folder and at least one random folder of hundreds.
    expect(mix.crowded).toBeGreaterThanOrEqual(2);
    expect(mix.deepest).toBe(5);
    for (const kind of [mix.zero, mix.pages, mix.large, mix.unallocated]) expect(kind).toBeGreaterThan(1000);
    const hidden = withHidden ? hiddenOf(tree) : new Set<string>();
    const prepared = prepareFiles(tree, 4, hidden, mode, mw, mh);
    const full = layoutFiles(buildHeatmapHierarchy(tree, 4, hidden, mode), w, h);
    expect(full.length).toBeGreaterThan(0);
    expect(layoutPrepared(prepared, w, h)).toEqual(full);
  });

  // Sizes within a few times of each other about the smallest drawn: rows
  // that hold tiles drawn and several items cut.
  it.each<[number, number, number, number]>([
    [5000, 5, 320, 290],
    [5000, 3, 320, 290],
    [20000, 5, 700, 500],
    [3000, 3, 200, 150],
    [3000, 6, 200, 150],
  ])('%d files of sizes within %d times of each other in %d x %d', (n, spread, w, h) => {
    const close = folder('C:/n', Array.from({ length: n }, (_, i) => file(`C:/n/${i}`, Math.round(1000 * (1 + (spread - 1) * ((i * 0.618034) % 1))))));
    const full = layoutFiles(buildHeatmapHierarchy(close, 4), w, h);
    expect(full.length).toBeGreaterThan(0);
    expect(layoutPrepared(prepareFiles(close, 4, undefined, 'logical', w, h), w, h)).toEqual(full);
  });

  it('makes only a small part of a wide folder', () => {
    const wide = folder('C:/w', Array.from({ length: 20000 }, (_, i) => file(`C:/w/${i}`, 1 + ((i * 7919) % 100003))));
    const prepared = prepareFiles(wide, 4, undefined, 'logical', 300, 200);
    expect(prepared.root.children!.length).toBeLessThan(20000 / 4);
    expect(layoutPrepared(prepared, 300, 200)).toEqual(layoutFiles(buildHeatmapHierarchy(wide, 4), 300, 200));
  });

  it.each<[string, FolderEntry, ReadonlySet<string>]>([
    ['an empty shown folder', folder('C:/a/empty'), new Set()],
    ['every child hidden', reply, new Set(reply.children.map((c) => c.path))],
    ['the reply', reply, new Set()],
  ])('gives %s the same tiles and hierarchy', (_, tree, hidden) => {
    const prepared = prepareFiles(tree, 4, hidden, 'logical', 400, 300);
    const whole = buildHeatmapHierarchy(tree, 4, hidden);
    expect(shape(prepared.root)).toBe(shape(whole));
    expect(layoutPrepared(prepared, 400, 300)).toEqual(layoutFiles(whole, 400, 300));
  });
});

describe('the overview’s tile filter', () => {
  it('drops tiles of 4 px or less either way', () => {
    const many = folder('C:/m', [file('C:/m/huge', 1_000_000), file('C:/m/mid', 40_000), file('C:/m/tiny', 100)]);
    const tiles = layoutOverview(many, 300, 300);
    expect(tiles.map((t) => t.name)).toEqual(['huge', 'mid']);
    expect(tiles.every((t) => t.x1 - t.x0 > 4 && t.y1 - t.y0 > 4)).toBe(true);
  });
});
