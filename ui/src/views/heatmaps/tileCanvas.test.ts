import { describe, expect, it } from 'vitest';
import { seeded } from '../../../test-support/random';
import { file, folder } from '../../../test-support/records';
import { buildHeatmapHierarchy, layoutFiles, type FileTile } from '../../shared/geometry/layout';
import { DrawnImages, TileIndex, TileOutlines } from './tileCanvas';

// Every tile in turn until one holds the point.
const scan = (tiles: readonly FileTile[], x: number, y: number) =>
  tiles.find((t) => x >= t.x0 && x < t.x1 && y >= t.y0 && y < t.y1) ?? null;

function randomTiles(seed: number, width: number, height: number) {
  const next = seeded(seed).float;
  const make = (path: string, depth: number): ReturnType<typeof folder> =>
    folder(
      path,
      Array.from({ length: 2 + Math.floor(next() * (depth === 0 ? 300 : 20)) }, (_, i) =>
        depth < 3 && next() < 0.2 ? make(`${path}/${i}`, depth + 1) : file(`${path}/${i}`, Math.floor(10 ** (next() * 6))),
      ),
    );
  return layoutFiles(buildHeatmapHierarchy(make('C:', 0), 4), width, height);
}

describe('the tile under the pointer', () => {
  it.each([
    [1, 600, 400],
    // A tree with files large enough to be drawn in so small an area.
    [7, 97, 33],
    [3, 1024, 700],
    [4, 33, 500],
  ])('is the tile a scan of every tile finds (tree %d, %d x %d)', (seed, w, h) => {
    const tiles = randomTiles(seed, w, h);
    // Many tiles of many shapes, from folders at several depths.
    const kinds = (of: (t: FileTile) => number | string) => new Set(tiles.map(of)).size;
    expect(tiles.length).toBeGreaterThanOrEqual(20);
    expect(kinds((t) => t.x1 - t.x0)).toBeGreaterThanOrEqual(4);
    expect(kinds((t) => t.y1 - t.y0)).toBeGreaterThanOrEqual(4);
    expect(kinds((t) => t.node.path.split('/').length)).toBeGreaterThanOrEqual(2);
    const index = new TileIndex(tiles, w, h);
    const points: [number, number][] = [[-1, 5], [5, -1], [w, 0], [0, h], [w - 0.5, h - 0.5], [0, 0]];
    for (const t of tiles) points.push([t.x0, t.y0], [t.x1 - 0.5, t.y1 - 0.5], [t.x1, t.y0], [t.x0 - 0.5, t.y1]);
    for (let i = 0; i < 2000; i++) points.push([(i * 7.31) % w, (i * 3.77) % h]);
    for (const [x, y] of points) expect(index.at(x, y)).toBe(scan(tiles, x, y));
  });
});

describe('the images kept of drawn maps', () => {
  const a = randomTiles(1, 200, 100);
  const b = randomTiles(2, 200, 100);
  const drawn = (tiles: readonly FileTile[], image: string, width = 200, height = 100, ratio = 1) => ({ tiles, width, height, ratio, image });

  it.each([
    ['the same drawing', a, 200, 100, 1, 'a'],
    ['other tiles of the same size', b, 200, 100, 1, null],
    ['a wider area', a, 201, 100, 1, null],
    ['a taller area', a, 200, 101, 1, null],
    ['another pixel ratio', a, 200, 100, 2, null],
  ] as const)('%s finds %s', (_, tiles, width, height, ratio, found) => {
    const images = new DrawnImages<string>(2);
    images.keep(drawn(a, 'a'));
    expect(images.find(tiles, width, height, ratio)).toBe(found);
  });

  it('keeps only the newest, and a drawing kept again replaces its image', () => {
    const images = new DrawnImages<string>(2);
    images.keep(drawn(a, 'a1'));
    images.keep(drawn(b, 'b'));
    images.keep(drawn(a, 'a2'));
    expect([images.find(a, 200, 100, 1), images.find(b, 200, 100, 1)]).toEqual(['a2', 'b']);
    images.keep(drawn(a, 'a3', 300));
    expect([images.find(a, 300, 100, 1), images.find(a, 200, 100, 1), images.find(b, 200, 100, 1)]).toEqual(['a3', 'a2', null]);
  });

  it('forgets an image that is drawn on again', () => {
    const images = new DrawnImages<string>(2);
    images.keep(drawn(a, 'a'));
    images.keep(drawn(b, 'b'));
    images.forget('a');
    expect([images.find(a, 200, 100, 1), images.find(b, 200, 100, 1)]).toEqual([null, 'b']);
  });
});

// A canvas that knows which tiles carry an outline, and how opaque: a clear
// takes every outline inside its rectangle away.
function outlineCanvas() {
  const drawn = new Map<string, { x: number; y: number; w: number; h: number; alpha: number }>();
  const ctx = {
    strokeStyle: '',
    lineWidth: 0,
    clearRect(x: number, y: number, w: number, h: number) {
      for (const [key, r] of drawn) if (r.x >= x && r.y >= y && r.x + r.w <= x + w && r.y + r.h <= y + h) drawn.delete(key);
    },
    strokeRect(x: number, y: number, w: number, h: number) {
      const alpha = Number(/rgba\(255, 255, 255, ([\d.]+)\)/.exec(this.strokeStyle)![1]);
      drawn.set(`${x},${y}`, { x, y, w, h, alpha });
    },
  };
  const alphaOf = (t: FileTile) => drawn.get(`${t.x0 + 1},${t.y0 + 1}`)?.alpha ?? 0;
  return { ctx: ctx as unknown as CanvasRenderingContext2D, drawn, alphaOf };
}

describe('the outlines of the highlighted tiles', () => {
  const tiles = randomTiles(3, 400, 300).slice(0, 4);
  const [a, b, c, d] = tiles as [FileTile, FileTile, FileTile, FileTile];

  it('fade in and out over the fade, and nothing is left of the tiles no longer wanted', () => {
    const { ctx, drawn, alphaOf } = outlineCanvas();
    const outlines = new TileOutlines(150);
    outlines.want(new Set([a, d]), 0);
    expect(outlines.draw(ctx, 0)).toBe(true);
    expect(drawn.size).toBe(0);
    expect(outlines.draw(ctx, 75)).toBe(true);
    const half = alphaOf(a);
    expect(half).toBeGreaterThan(0);
    expect(half).toBeLessThan(1);
    expect(outlines.draw(ctx, 150)).toBe(false);
    expect([alphaOf(a), alphaOf(d)]).toEqual([1, 1]);

    // The pointer on through b to c faster than the fade; d stays selected.
    outlines.want(new Set([b, d]), 200);
    outlines.draw(ctx, 220);
    outlines.want(new Set([c, d]), 240);
    outlines.draw(ctx, 260);
    expect(alphaOf(a)).toBeLessThan(1);
    expect(alphaOf(b)).toBeGreaterThan(0);
    expect(outlines.draw(ctx, 390)).toBe(false);
    expect([alphaOf(a), alphaOf(b), alphaOf(c), alphaOf(d)]).toEqual([0, 0, 1, 1]);
    expect(drawn.size).toBe(2);
    expect(outlines.shown()).toEqual([d, c]);
  });

  it('a tile wanted again while it fades out turns back from where it was', () => {
    const { ctx, alphaOf } = outlineCanvas();
    const outlines = new TileOutlines(150);
    outlines.want(new Set([a]), 0);
    outlines.draw(ctx, 150);
    outlines.want(new Set(), 150);
    outlines.draw(ctx, 200);
    const left = alphaOf(a);
    expect(left).toBeGreaterThan(0);
    outlines.want(new Set([a]), 200);
    outlines.draw(ctx, 201);
    expect(alphaOf(a)).toBeGreaterThanOrEqual(left);
    expect(alphaOf(a)).toBeLessThan(1);
    outlines.draw(ctx, 350);
    expect(alphaOf(a)).toBe(1);
  });
});
