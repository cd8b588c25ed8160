import { describe, expect, it } from 'vitest';
import { file, folder } from '../../../test-support/records';
import { buildHeatmapHierarchy, layoutFiles, type FileTile } from './layout';
import { TileIndex } from './tileCanvas';

// Every tile in turn until one holds the point.
const scan = (tiles: readonly FileTile[], x: number, y: number) =>
  tiles.find((t) => x >= t.x0 && x < t.x1 && y >= t.y0 && y < t.y1) ?? null;

function randomTiles(seed: number, width: number, height: number) {
  let s = seed;
  const next = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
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
    [2, 97, 33],
    [3, 1024, 700],
    [4, 33, 500],
  ])('is the tile a scan of every tile finds (tree %d, %d x %d)', (seed, w, h) => {
    const tiles = randomTiles(seed, w, h);
    expect(tiles.length).toBeGreaterThan(1);
    const index = new TileIndex(tiles, w, h);
    const points: [number, number][] = [[-1, 5], [5, -1], [w, 0], [0, h], [w - 0.5, h - 0.5], [0, 0]];
    for (const t of tiles) points.push([t.x0, t.y0], [t.x1 - 0.5, t.y1 - 0.5], [t.x1, t.y0], [t.x0 - 0.5, t.y1]);
    for (let i = 0; i < 2000; i++) points.push([(i * 7.31) % w, (i * 3.77) % h]);
    for (const [x, y] of points) expect(index.at(x, y)).toBe(scan(tiles, x, y));
  });
});
