// A scanned drive whose whole tree the scripted back end knows, for the
// heat-map panel's page tests: get_subtree and get_folder_children cut it as
// the back end does; the files heat map's tiles as the page lays them out.
import { file, folder, scanResult } from '../../test-support/records';
import type { Answer } from '../../test-support/standin';
import type { CategoryTotal, FileEntry, FolderEntry, FolderNode, TreeNode } from '../../src/shared/types';
import { buildHeatmapHierarchy, layoutFiles } from '../../src/shared/geometry/layout';
import type { SizeMode } from '../../src/shared/formats/sizes';
import type { OpenPage } from './page';

export const tree = folder('C:/', [
  file('C:/big.iso', 60_000, { extension: 'iso', category: 'archive', allocatedSize: 61_440 }),
  file('C:/a.txt', 20_000, { extension: 'txt', category: 'document', allocatedSize: 20_480 }),
  folder('C:/Users', [
    folder('C:/Users/ann', [
      file('C:/Users/ann/a.jpg', 2000, { extension: 'jpg', category: 'image', allocatedSize: 4096 }),
      file('C:/Users/ann/b.jpg', 1000, { extension: 'jpg', category: 'image', allocatedSize: 4096 }),
    ]),
    file('C:/Users/notes.txt', 5120, { extension: 'txt', category: 'document', allocatedSize: 8192 }),
  ]),
  file('C:/b.log', 7000, { extension: 'log', category: 'other', allocatedSize: 8192 }),
  folder('C:/Windows', [file('C:/Windows/system.dll', 300, { extension: 'dll', category: 'system', allocatedSize: 4096 })]),
]);

const files: FileEntry[] = [];
(function collect(node: TreeNode) {
  if (node.kind === 'file') files.push(node);
  else node.children.forEach(collect);
})(tree);

const bySize = (mode: boolean) => (a: FileEntry, b: FileEntry) => (mode ? b.allocatedSize - a.allocatedSize : b.size - a.size);

export const categoryTotals: CategoryTotal[] = (['image', 'document', 'archive', 'system', 'other'] as const).map((category) => {
  const own = files.filter((f) => f.category === category);
  return {
    category,
    totalSize: own.reduce((s, f) => s + f.size, 0),
    fileCount: own.length,
    allocatedSize: own.reduce((s, f) => s + f.allocatedSize, 0),
  };
});

function find(node: FolderNode, path: string): FolderNode | null {
  if (node.path === path) return node;
  for (const c of node.children) {
    if (c.kind !== 'folder') continue;
    const hit = find(c, path);
    if (hit) return hit;
  }
  return null;
}

// The folder with `depth` levels below it, as get_subtree copies it.
function cut(node: FolderNode, depth: number): FolderNode {
  if (depth === 0) return { ...node, children: [], childrenLoaded: false };
  return { ...node, childrenLoaded: true, children: node.children.map((c) => (c.kind === 'folder' ? cut(c, depth - 1) : c)) };
}

export function subtreeOf(path: string, depth: number, root: FolderNode = tree): FolderEntry {
  const node = find(root, path);
  if (!node) throw `Folder not found: ${path}`;
  const { kind: _kind, ...entry } = cut(node, depth);
  void _kind;
  return entry;
}

export const driveC = scanResult(cut(tree, 1), { categoryTotals });

export const heatmapAnswers = (): Record<string, Answer> => ({
  scan_drive: driveC,
  get_folder_children: ({ path }) => subtreeOf(String(path), 1).children,
  get_subtree: ({ path, maxDepth }) => subtreeOf(String(path), Number(maxDepth)),
  list_largest_files: ({ limit, byAllocated }) => [...files].sort(bySize(!!byAllocated)).slice(0, Number(limit)),
  list_category_files: ({ category, limit, byAllocated }) =>
    files.filter((f) => f.category === category).sort(bySize(!!byAllocated)).slice(0, Number(limit)),
  open_in_explorer: null,
  prune_cache: [],
  get_saved_duplicates: null,
});

export const panel = (app: OpenPage) => app.page.locator('[data-view=heatmap-panel]');
export const tab = (app: OpenPage, label: string) => panel(app).getByRole('tab', { name: label, exact: true });
export const filesCanvas = (app: OpenPage) => app.page.locator('[data-view=files-heatmap] canvas[role=img]');
export const filesArea = (app: OpenPage) => app.page.locator('[data-view=files-heatmap] [data-part=heatmap-area]');

// Waits for the files heat map's tiles; the page's point at the middle of
// the item's tile, as the page lays the folder out.
export async function tileCentre(app: OpenPage, shown: string, itemPath: string, hidden: string[] = [], mode: SizeMode = 'logical') {
  await app.page.locator('[data-view=files-heatmap] [data-part=heatmap-area][data-state=tiles]').waitFor();
  const box = (await filesCanvas(app).boundingBox())!;
  const tiles = layoutFiles(buildHeatmapHierarchy(subtreeOf(shown, 4), 4, new Set(hidden), mode), Math.round(box.width), Math.round(box.height));
  const tile = tiles.find((t) => t.node.path === itemPath);
  if (!tile) throw new Error(`no tile for ${itemPath}`);
  return { x: box.x + (tile.x0 + tile.x1) / 2, y: box.y + (tile.y0 + tile.y1) / 2, tiles };
}

export async function showResult(app: OpenPage) {
  await app.page.locator('[data-letter=C]').click();
  await panel(app).waitFor();
}
