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
// rounding are handed to `take`, in pre-order; the children of a node that
// is not are never laid out, since none of them could be (a child lies
// inside its parent, and rounding keeps that order).
interface Box<T> {
  data: T;
  value: number;
  children?: Box<T>[];
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

function weigh<T extends { children?: T[]; value: number }>(data: T): Box<T> {
  if (!data.children || data.children.length === 0) return { data, value: Math.max(1, data.value), x0: 0, y0: 0, x1: 0, y1: 0 };
  const children = data.children.map(weigh);
  let value = 0;
  for (const c of children) value += c.value;
  return { data, value, children, x0: 0, y0: 0, x1: 0, y1: 0 };
}

export function squarified<T extends { children?: T[]; value: number }>(
  root: T,
  width: number,
  height: number,
  gap: number,
  min: number,
  take: (data: T, x0: number, y0: number, x1: number, y1: number, leaf: boolean) => void,
) {
  const half = gap / 2;
  const place = (node: Box<T>, pad: number) => {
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
    take(node.data, rx0, ry0, rx1, ry1, !node.children);
    if (!node.children) return;
    // Stable: equal weights keep their order.
    node.children.sort((a, b) => b.value - a.value);
    let cx0 = x0 - half;
    let cy0 = y0 - half;
    let cx1 = x1 + half;
    let cy1 = y1 + half;
    if (cx1 < cx0) cx0 = cx1 = (cx0 + cx1) / 2;
    if (cy1 < cy0) cy0 = cy1 = (cy0 + cy1) / 2;
    treemapSquarify(node as unknown as HierarchyRectangularNode<T>, cx0, cy0, cx1, cy1);
    for (const c of node.children) place(c, half);
  };
  const top = weigh(root);
  top.x1 = width;
  top.y1 = height;
  place(top, 0);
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
