// The heat maps' data and geometry, apart from drawing: the hierarchy built
// from a subtree reply without the hidden paths, and the squarified layouts
// of both maps in whole pixels.
import { fileSize, folderSize, type SizeMode } from '../formats/sizes';
import type { FileCategory, FolderEntry, TreeNode } from '../types';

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
// the children of a node too small to draw are skipped, and a list of
// children stops where the room left for the rest is too small.

// A node ready to be laid out at any size: its weight, its children largest
// first, and how many children were cut as too small to draw. Cut children
// are never placed, but may share a row with the last children: their
// weights are made only when a row reaches them.
interface Laid<T> {
  data: T;
  weight: number;
  // Null on a node drawn as one tile.
  kids: Laid<T>[] | null;
  cut: number;
  cutWeights: (() => Float64Array) | null;
  cutAll: Float64Array | null;
  // The largest cut weights, largest first: all of them once `cutWhole`.
  cutSorted: Float64Array | null;
  cutWhole: boolean;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

const phi = (1 + Math.sqrt(5)) / 2;

function laid<T>(data: T, weight: number, kids: Laid<T>[] | null, cut = 0, cutWeights: (() => Float64Array) | null = null): Laid<T> {
  return { data, weight, kids, cut, cutWeights, cutAll: null, cutSorted: null, cutWhole: false, x0: 0, y0: 0, x1: 0, y1: 0 };
}

// A row seldom takes more than a few cut weights: the largest few are picked
// in one pass (four times as many when a row reaches past them), and all are
// sorted only when that is about as much.
const fewCut = 32;

function largest(all: Float64Array, m: number): Float64Array {
  const top = new Float64Array(m);
  let count = 0;
  for (let i = 0; i < all.length; i++) {
    const v = all[i]!;
    if (count === m && v <= top[m - 1]!) continue;
    let j = count < m ? count++ : m - 1;
    while (j > 0 && top[j - 1]! < v) {
      top[j] = top[j - 1]!;
      j--;
    }
    top[j] = v;
  }
  return top;
}

function cutAt<T>(node: Laid<T>, i: number): number {
  let top = node.cutSorted;
  if (!top || (i >= top.length && !node.cutWhole)) {
    const all = (node.cutAll ??= node.cutWeights!());
    const m = Math.max(fewCut, (top ? top.length : 0) * 4, i + 1);
    if (m * 4 < all.length) top = largest(all, m);
    else {
      top = all.slice().sort().reverse();
      node.cutWhole = true;
    }
    node.cutSorted = top;
  }
  return top[i]!;
}

// The library's squarified rows, step for step, over the children and then
// the cut weights, until every child is placed or the rest of the area is
// `min` px or less either way; the number of children placed.
function squarifyRows<T>(parent: Laid<T>, x0: number, y0: number, x1: number, y1: number, min: number): number {
  const nodes = parent.kids!;
  const k = nodes.length;
  const n = k + parent.cut;
  const at = (i: number) => (i < k ? nodes[i]!.weight : cutAt(parent, i - k));
  let value = parent.weight;
  let i0 = 0;
  let i1 = 0;
  while (i0 < k) {
    if (Math.round(x1) - Math.round(x0) <= min || Math.round(y1) - Math.round(y0) <= min) return i0;
    const dx = x1 - x0;
    const dy = y1 - y0;
    let sumValue;
    do sumValue = at(i1++);
    while (!sumValue && i1 < n);
    let minValue = sumValue;
    let maxValue = sumValue;
    const alpha = Math.max(dy / dx, dx / dy) / (value * phi);
    let beta = sumValue * sumValue * alpha;
    let minRatio = Math.max(maxValue / beta, beta / minValue);
    for (; i1 < n; ++i1) {
      const nodeValue = at(i1);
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
    const end = Math.min(i1, k);
    // A row across the top (taller area) or down the left side.
    if (dx < dy) {
      const top = y0;
      const bottom = value ? (y0 += (dy * sumValue) / value) : y1;
      const f = sumValue && (x1 - x0) / sumValue;
      let x = x0;
      for (let i = i0; i < end; i++) {
        const node = nodes[i]!;
        node.y0 = top;
        node.y1 = bottom;
        node.x0 = x;
        node.x1 = x += node.weight * f;
      }
    } else {
      const left = x0;
      const right = value ? (x0 += (dx * sumValue) / value) : x1;
      const f = sumValue && (y1 - y0) / sumValue;
      let y = y0;
      for (let i = i0; i < end; i++) {
        const node = nodes[i]!;
        node.x0 = left;
        node.x1 = right;
        node.y0 = y;
        node.y1 = y += node.weight * f;
      }
    }
    value -= sumValue;
    i0 = i1;
  }
  return k;
}

// Stable: equal weights keep their order.
const largestFirst = <T>(list: Laid<T>[]) => list.sort((a, b) => b.weight - a.weight);

function layOut<T>(
  root: Laid<T>,
  width: number,
  height: number,
  gap: number,
  min: number,
  take: (data: T, x0: number, y0: number, x1: number, y1: number, leaf: boolean) => void,
) {
  const half = gap / 2;
  const place = (node: Laid<T>, pad: number) => {
    let { x0, y0, x1, y1 } = node;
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
    const kids = node.kids;
    take(node.data, rx0, ry0, rx1, ry1, kids === null);
    if (kids === null || kids.length === 0) return;
    let cx0 = x0 - half;
    let cy0 = y0 - half;
    let cx1 = x1 + half;
    let cy1 = y1 + half;
    if (cx1 < cx0) cx0 = cx1 = (cx0 + cx1) / 2;
    if (cy1 < cy0) cy0 = cy1 = (cy0 + cy1) / 2;
    const placed = squarifyRows(node, cx0, cy0, cx1, cy1, min);
    for (let i = 0; i < placed; i++) place(kids[i]!, half);
  };
  root.x0 = 0;
  root.y0 = 0;
  root.x1 = width;
  root.y1 = height;
  place(root, 0);
}

type Weighed = { children?: Weighed[]; value: number };

export function squarified<T extends Weighed>(
  root: T,
  width: number,
  height: number,
  gap: number,
  min: number,
  take: (data: T, x0: number, y0: number, x1: number, y1: number, leaf: boolean) => void,
) {
  const prepare = (d: T): Laid<T> => {
    if (!d.children || d.children.length === 0) return laid(d, Math.max(1, d.value), null);
    const kids = d.children.map((c) => prepare(c as T));
    let sum = 0;
    for (const c of kids) sum += c.weight;
    return laid(d, sum, largestFirst(kids));
  };
  layOut(prepare(root), width, height, gap, min, take);
}

// The files heat map's hierarchy, ready to be laid out at any size up to the
// area it was made for: children whose tiles would be too small to draw there
// are not made, only weighed.
export interface FilesHierarchy {
  // Its folders' children are those big enough to draw.
  root: HeatmapNode;
  // The largest area (width and height) it can be laid out in.
  width: number;
  height: number;
  laid: Laid<HeatmapNode>;
}

const filesGap = 1;
const filesMin = 2;

// Below the shown folder, every box's area is its weight's share of the root
// area (grown by the gap at the edges); a tile drawn is more than min + gap
// px each way, so an item whose share is less than that square (with room for
// rounding) is never drawn, nor is anything inside it.
const cutArea = 0.9 * (filesMin + filesGap) ** 2;

export function prepareFiles(
  subtree: FolderEntry,
  depthLimit: number,
  hidden: ReadonlySet<string> | undefined,
  sizeMode: SizeMode,
  width: number,
  height: number,
): FilesHierarchy {
  // First every folder's weight, as the layout sums it, with its listed
  // children and their weights.
  const lists = new Map<FolderEntry, { list: readonly TreeNode[]; weights: Float64Array }>();
  const weigh = (entry: FolderEntry, level: number): number => {
    if (!(level < depthLimit && entry.children.length > 0)) return Math.max(1, folderSize(entry, sizeMode));
    const list = visible(entry.children, hidden);
    const weights = new Float64Array(list.length);
    let sum = 0;
    for (let i = 0; i < list.length; i++) {
      const c = list[i]!;
      sum += weights[i] = c.kind === 'file' ? Math.max(1, fileSize(c, sizeMode)) : weigh(c, level + 1);
    }
    lists.set(entry, { list, weights });
    return list.length > 0 ? sum : Math.max(1, folderSize(entry, sizeMode));
  };
  const rootWeight = weigh(subtree, 0);
  const least = (cutArea * rootWeight) / ((width + filesGap) * (height + filesGap));

  const build = (entry: FolderEntry, weight: number): Laid<HeatmapNode> => {
    const node: HeatmapNode = { name: entry.name, path: entry.path, value: folderSize(entry, sizeMode), category: null, isFolder: true };
    const listed = lists.get(entry);
    // At the depth limit or without children: one tile.
    if (!listed) return laid(node, weight, null);
    const { list, weights } = listed;
    // Every child hidden: one tile, listed as empty.
    if (list.length === 0) {
      node.children = [];
      return laid(node, weight, null);
    }
    const kids: Laid<HeatmapNode>[] = [];
    for (let i = 0; i < list.length; i++) {
      const w = weights[i]!;
      if (w < least) continue;
      const c = list[i]!;
      if (c.kind === 'file')
        kids.push(laid({ name: c.name, path: c.path, value: fileSize(c, sizeMode), category: c.category, isFolder: false }, w, null));
      else kids.push(build(c, w));
    }
    node.children = kids.map((k) => k.data);
    const cut = list.length - kids.length;
    const cutWeights = () => {
      const out = new Float64Array(cut);
      let j = 0;
      for (let i = 0; i < weights.length; i++) if (weights[i]! < least) out[j++] = weights[i]!;
      return out;
    };
    return laid(node, weight, largestFirst(kids), cut, cut > 0 ? cutWeights : null);
  };
  const top = build(subtree, rootWeight);
  // The shown folder without children is one tile, listed as empty.
  top.data.children ??= [];
  return { root: top.data, width, height, laid: top };
}

// The files heat map's tiles in pre-order, from a hierarchy made for an area
// at least this large.
export function layoutPrepared(prepared: FilesHierarchy, width: number, height: number): FileTile[] {
  if (width < minArea || height < minArea) return [];
  if (width > prepared.width || height > prepared.height) throw new Error('The heat map hierarchy was made for a smaller area');
  const tiles: FileTile[] = [];
  layOut(prepared.laid, width, height, filesGap, filesMin, (node, x0, y0, x1, y1, leaf) => {
    if (leaf) tiles.push({ x0, y0, x1, y1, node });
  });
  return tiles;
}

// The files heat map's tiles in pre-order: nodes without children more than
// 2 px each way.
export function layoutFiles(root: HeatmapNode | null, width: number, height: number): FileTile[] {
  if (!root || width < minArea || height < minArea) return [];
  const tiles: FileTile[] = [];
  squarified(root, width, height, filesGap, filesMin, (node, x0, y0, x1, y1, leaf) => {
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
