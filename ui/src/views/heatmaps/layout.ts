// The heat maps' data and geometry, apart from drawing: the hierarchy built
// from a subtree reply without the hidden paths, and the squarified layouts
// of both maps in whole pixels.
import { hierarchy, treemap, type HierarchyRectangularNode } from 'd3-hierarchy';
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
// siblings at every level, none at the edges, rounded to whole pixels. A
// node with children weighs their sum, any other node at least 1.
export function squarified<T extends { children?: T[]; value: number }>(root: T, width: number, height: number, gap: number) {
  const tree = hierarchy(root, (d) => d.children)
    .sum((d) => (d.children && d.children.length > 0 ? 0 : Math.max(1, d.value)))
    .sort((a, b) => b.value! - a.value!);
  return treemap<T>().size([width, height]).paddingInner(gap).paddingOuter(0).round(true)(tree);
}

const wider = (n: Pick<HierarchyRectangularNode<unknown>, 'x0' | 'y0' | 'x1' | 'y1'>, min: number) => n.x1 - n.x0 > min && n.y1 - n.y0 > min;

// The files heat map's tiles in pre-order: nodes without children more than
// 2 px each way.
export function layoutFiles(root: HeatmapNode | null, width: number, height: number): FileTile[] {
  if (!root || width < minArea || height < minArea) return [];
  const tiles: FileTile[] = [];
  squarified(root, width, height, 1).eachBefore((n) => {
    if (!n.children && wider(n, 2)) tiles.push({ x0: n.x0, y0: n.y0, x1: n.x1, y1: n.y1, node: n.data });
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
  for (const n of squarified(root, width, height, 6).children ?? []) {
    if (!wider(n, 4)) continue;
    const { name, path, isFolder, size, value } = n.data;
    tiles.push({ name, path, isFolder, size, value, x0: n.x0, y0: n.y0, x1: n.x1, y1: n.y1, t: value / largest });
  }
  return tiles;
}
