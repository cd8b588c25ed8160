// The heat maps' data and geometry, apart from drawing: the hierarchy built
// from a subtree reply without the hidden paths, and the squarified layouts
// of both maps in whole pixels.
import { treemapSquarify, type HierarchyRectangularNode } from 'd3-hierarchy';
import { fileSize, folderSize, type SizeMode } from '../../shared/formats/sizes';
import type { FileCategory, FolderEntry, TreeNode } from '../../shared/types';

export interface HeatmapNode {
  name: string;
  path: string;
  // Bytes by the size mode.
  value: number;
  category: FileCategory | null;
  isFolder: boolean;
  // Absent on a node drawn as one tile.
  children?: HeatmapNode[];
}

export interface FileTile {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  node: HeatmapNode;
}

export interface OverviewTile {
  name: string;
  path: string;
  isFolder: boolean;
  size: number;
  value: number;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  // The tile's value over the largest one's.
  t: number;
}

// The smallest area the maps draw into, each way.
export const minArea = 10;

const visible = (list: readonly TreeNode[], hidden: ReadonlySet<string> | undefined) =>
  hidden && hidden.size > 0 ? list.filter((n) => !hidden.has(n.path)) : list;

// The shown folder itself is never filtered, only the lists of children;
// a folder at the depth limit or without children is one tile.
export function buildHeatmapHierarchy(
  subtree: FolderEntry,
  depthLimit: number,
  hidden?: ReadonlySet<string>,
  sizeMode: SizeMode = 'logical',
): HeatmapNode {
  const convert = (entry: TreeNode, level: number): HeatmapNode => {
    if (entry.kind === 'file')
      return { name: entry.name, path: entry.path, value: fileSize(entry, sizeMode), category: entry.category, isFolder: false };
    const node: HeatmapNode = { name: entry.name, path: entry.path, value: folderSize(entry, sizeMode), category: null, isFolder: true };
    if (level < depthLimit && entry.children.length > 0)
      node.children = visible(entry.children, hidden).map((c) => convert(c, level + 1));
    return node;
  };
  return {
    name: subtree.name,
    path: subtree.path,
    value: folderSize(subtree, sizeMode),
    category: null,
    isFolder: true,
    children: visible(subtree.children, hidden).map((c) => convert(c, 1)),
  };
}

// Squarified (golden ratio, the library's default tiling), `gap` px between
// siblings at every level, none at the edges, every edge rounded to whole
// pixels: the library's treemap, node for node. A node with children weighs
// their sum, any other node at least 1; children go largest first, equal
// ones in their given order. Only nodes more than `min` px each way after
// rounding are handed to `take`, in pre-order. What cannot be drawn is never
// laid out: a child lies inside its parent (rounding keeps that order), so
// the children of a node too small to draw are skipped, and a long list of
// children stops where the room left for the rest is too small.
interface Box<T> {
  data: T;
  value: number;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

type Weighed = { children?: Weighed[]; value: number };

// Above this many children the library's tiling is followed by our own loop,
// which can stop early.
const longList = 512;
const phi = (1 + Math.sqrt(5)) / 2;

// The library's squarified rows, step for step, until the rest of the area
// is `min` px or less either way; the number of nodes placed.
function squarifyUntilSmall<T>(nodes: Box<T>[], total: number, x0: number, y0: number, x1: number, y1: number, min: number): number {
  const n = nodes.length;
  let value = total;
  let i0 = 0;
  let i1 = 0;
  while (i0 < n) {
    if (Math.round(x1) - Math.round(x0) <= min || Math.round(y1) - Math.round(y0) <= min) return i0;
    const dx = x1 - x0;
    const dy = y1 - y0;
    let sumValue;
    do sumValue = nodes[i1++]!.value;
    while (!sumValue && i1 < n);
    let minValue = sumValue;
    let maxValue = sumValue;
    const alpha = Math.max(dy / dx, dx / dy) / (value * phi);
    let beta = sumValue * sumValue * alpha;
    let minRatio = Math.max(maxValue / beta, beta / minValue);
    for (; i1 < n; ++i1) {
      const nodeValue = nodes[i1]!.value;
      sumValue += nodeValue;
      if (nodeValue < minValue) minValue = nodeValue;
      if (nodeValue > maxValue) maxValue = nodeValue;
      beta = sumValue * sumValue * alpha;
      const newRatio = Math.max(maxValue / beta, beta / minValue);
      if (newRatio > minRatio) {
        sumValue -= nodeValue;
        break;
      }
      minRatio = newRatio;
    }
    // A row across the top (taller area) or down the left side.
    if (dx < dy) {
      const top = y0;
      const bottom = value ? (y0 += (dy * sumValue) / value) : y1;
      const k = sumValue && (x1 - x0) / sumValue;
      let x = x0;
      for (let i = i0; i < i1; i++) {
        const node = nodes[i]!;
        node.y0 = top;
        node.y1 = bottom;
        node.x0 = x;
        node.x1 = x += node.value * k;
      }
    } else {
      const left = x0;
      const right = value ? (x0 += (dx * sumValue) / value) : x1;
      const k = sumValue && (y1 - y0) / sumValue;
      let y = y0;
      for (let i = i0; i < i1; i++) {
        const node = nodes[i]!;
        node.x0 = left;
        node.x1 = right;
        node.y0 = y;
        node.y1 = y += node.value * k;
      }
    }
    value -= sumValue;
    i0 = i1;
  }
  return n;
}

export function squarified<T extends Weighed>(
  root: T,
  width: number,
  height: number,
  gap: number,
  min: number,
  take: (data: T, x0: number, y0: number, x1: number, y1: number, leaf: boolean) => void,
) {
  const half = gap / 2;
  // Only folders are remembered: a leaf's weight is its own.
  const sums = new Map<Weighed, number>();
  const weight = (d: Weighed): number => {
    if (!d.children || d.children.length === 0) return Math.max(1, d.value);
    let sum = sums.get(d);
    if (sum === undefined) {
      sum = 0;
      for (const c of d.children) sum += weight(c);
      sums.set(d, sum);
    }
    return sum;
  };

  const place = (box: Box<T>, pad: number) => {
    let { x0, y0, x1, y1 } = box;
    x0 += pad;
    y0 += pad;
    x1 -= pad;
    y1 -= pad;
    if (x1 < x0) x0 = x1 = (x0 + x1) / 2;
    if (y1 < y0) y0 = y1 = (y0 + y1) / 2;
    const rx0 = Math.round(x0);
    const ry0 = Math.round(y0);
    const rx1 = Math.round(x1);
    const ry1 = Math.round(y1);
    if (rx1 - rx0 <= min || ry1 - ry0 <= min) return;
    const kids = box.data.children;
    const leaf = !kids || kids.length === 0;
    take(box.data, rx0, ry0, rx1, ry1, leaf);
    if (leaf) return;
    const boxes: Box<T>[] = kids.map((c) => ({ data: c as T, value: weight(c), x0: 0, y0: 0, x1: 0, y1: 0 }));
    // Stable: equal weights keep their order.
    boxes.sort((a, b) => b.value - a.value);
    let cx0 = x0 - half;
    let cy0 = y0 - half;
    let cx1 = x1 + half;
    let cy1 = y1 + half;
    if (cx1 < cx0) cx0 = cx1 = (cx0 + cx1) / 2;
    if (cy1 < cy0) cy0 = cy1 = (cy0 + cy1) / 2;
    let placed = boxes.length;
    if (boxes.length > longList) placed = squarifyUntilSmall(boxes, box.value, cx0, cy0, cx1, cy1, min);
    else treemapSquarify({ children: boxes, value: box.value } as unknown as HierarchyRectangularNode<T>, cx0, cy0, cx1, cy1);
    for (let i = 0; i < placed; i++) place(boxes[i]!, half);
  };
  place({ data: root, value: weight(root), x0: 0, y0: 0, x1: width, y1: height }, 0);
}

// The files heat map's tiles in pre-order: nodes without children more than
// 2 px each way.
export function layoutFiles(root: HeatmapNode | null, width: number, height: number): FileTile[] {
  if (!root || width < minArea || height < minArea) return [];
  const tiles: FileTile[] = [];
  squarified(root, width, height, 1, 2, (node, x0, y0, x1, y1, leaf) => {
    if (leaf) tiles.push({ x0, y0, x1, y1, node });
  });
  return tiles;
}

interface OverviewItem {
  name: string;
  path: string;
  isFolder: boolean;
  size: number;
  value: number;
  children?: OverviewItem[];
}

// The overview's tiles: the shown folder's visible children, 6 px apart,
// more than 4 px each way; `width` and `height` are inside the padding.
export function layoutOverview(
  subtree: FolderEntry | null,
  width: number,
  height: number,
  hidden?: ReadonlySet<string>,
  sizeMode: SizeMode = 'logical',
): OverviewTile[] {
  if (!subtree || width < minArea || height < minArea) return [];
  const items: OverviewItem[] = visible(subtree.children, hidden).map((c) => {
    const size = c.kind === 'folder' ? folderSize(c, sizeMode) : fileSize(c, sizeMode);
    return { name: c.name, path: c.path, isFolder: c.kind === 'folder', size, value: Math.max(1, size) };
  });
  if (items.length === 0) return [];
  const largest = items.reduce((m, i) => Math.max(m, i.value), 1);
  const root: OverviewItem = { name: '', path: '', isFolder: true, size: 0, value: 0, children: items };
  const tiles: OverviewTile[] = [];
  squarified(root, width, height, 6, 4, (item, x0, y0, x1, y1) => {
    if (item === root) return;
    const { name, path, isFolder, size, value } = item;
    tiles.push({ name, path, isFolder, size, value, x0, y0, x1, y1, t: value / largest });
  });
  return tiles;
}
