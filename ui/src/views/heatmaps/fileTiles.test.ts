import { describe, expect, it } from 'vitest';
import { file, folder } from '../../../test-support/records';
import { buildHeatmapHierarchy, layoutFiles } from '../../shared/geometry/layout';
import { tilesOf } from './fileTiles';

const reply = () =>
  folder('C:/w', [
    folder('C:/w/a', Array.from({ length: 3000 }, (_, i) => file(`C:/w/a/${i}`, 1 + ((i * 7919) % 10007)))),
    ...Array.from({ length: 40 }, (_, i) => file(`C:/w/f${i}`, 5000 * (i + 1))),
  ]);

describe('the files heat map’s tiles of a reply', () => {
  // Each showing in turn: its size, hidden set and mode; each must draw what
  // a fresh layout of the whole hierarchy draws.
  it('draws every showing as a fresh layout would, whatever came before', () => {
    const tree = reply();
    const none = new Set<string>();
    const someHidden = new Set(['C:/w/f39', 'C:/w/a/5']);
    const showings: [number, number, ReadonlySet<string>, 'logical' | 'disk'][] = [
      [300, 200, none, 'logical'],
      [0, 0, none, 'logical'],
      [640, 480, none, 'logical'],
      [300, 200, none, 'logical'],
      [640, 480, someHidden, 'logical'],
      [640, 480, none, 'disk'],
      [900, 120, none, 'logical'],
      [640, 480, none, 'logical'],
    ];
    for (const [w, h, hidden, mode] of showings)
      expect(tilesOf(tree, 4, hidden, mode, w, h)).toEqual(layoutFiles(buildHeatmapHierarchy(tree, 4, hidden, mode), w, h));
  });

  it('keeps the tiles of a folder shown again at a size it had', () => {
    const tree = reply();
    const hidden = new Set<string>();
    const first = tilesOf(tree, 4, hidden, 'logical', 400, 300);
    tilesOf(tree, 4, hidden, 'logical', 800, 600);
    expect(tilesOf(tree, 4, hidden, 'logical', 400, 300)).toBe(first);
    // Another reply of the same folder is laid out anew.
    expect(tilesOf(reply(), 4, hidden, 'logical', 400, 300)).not.toBe(first);
  });
});
