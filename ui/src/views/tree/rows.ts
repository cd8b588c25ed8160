// The rows of the folder tree: the loaded tree walked through its open
// folders, each folder's children sorted, files of other categories left out.
import { useMemo } from 'react';
import { compareText, sortByText } from '../../shared/formats/text';
import { folderSize, nodeSize, type SizeMode } from '../../shared/formats/sizes';
import { mark } from '../../shared/perf';
import { useScanStore, type SortColumn, type SortDirection } from '../../shared/stores/scanStore';
import { useSettingsStore } from '../../shared/stores/settingsStore';
import type { FileCategory, FolderEntry, FolderNode, QueueItem, TreeNode } from '../../shared/types';

export interface TreeRowData {
  node: TreeNode;
  depth: number;
  // The parent's size in the size mode; for the root its own (1 when 0).
  parentSize: number;
}

const numericKey = (node: TreeNode, column: SortColumn, mode: SizeMode): number => {
  if (column === 'size') return nodeSize(node, mode);
  if (column === 'fileCount') return node.kind === 'folder' ? node.fileCount : 0;
  return node.modified ?? 0;
};
const extensionOf = (node: TreeNode) => (node.kind === 'file' ? (node.extension ?? '') : '');

export function compareTreeNodes(a: TreeNode, b: TreeNode, column: SortColumn, direction: SortDirection, mode: SizeMode): number {
  let c = 0;
  if (column === 'extension') c = compareText(extensionOf(a), extensionOf(b));
  else if (column !== 'name') c = numericKey(a, column, mode) - numericKey(b, column, mode);
  if (c === 0) c = compareText(a.name, b.name);
  return direction === 'asc' ? c : -c;
}

export const passesTreeFilter = (node: TreeNode, filter: FileCategory | null) =>
  node.kind === 'folder' || filter === null || node.category === filter;

// Folders with nothing listed below them go, until none is left to go.
export function pruneEmptyFolderRows(rows: TreeRowData[]): TreeRowData[] {
  let current = rows;
  for (;;) {
    const kept = current.filter(
      (row, i) => row.node.kind === 'file' || (i + 1 < current.length && current[i + 1]!.depth > row.depth),
    );
    if (kept.length === current.length) return current;
    current = kept;
  }
}

export const rowToQueueItem = ({ node }: TreeRowData): QueueItem => ({
  path: node.path,
  name: node.name,
  size: node.kind === 'folder' ? node.totalSize : node.size,
  isFolder: node.kind === 'folder',
});

// The last sorted order of each open folder. A folder's children arrive as
// a new list whenever any folder is loaded or items are deleted; while the
// values the sort reads are the same, the order found before still holds.
interface SortMemo {
  column: SortColumn;
  direction: SortDirection;
  mode: SizeMode;
  source: readonly TreeNode[];
  order: readonly number[];
  sorted: TreeNode[];
}

function sameForSort(a: TreeNode, b: TreeNode, column: SortColumn, mode: SizeMode): boolean {
  if (a === b) return true;
  if (a.name !== b.name || a.kind !== b.kind) return false;
  if (column === 'name') return true;
  if (column === 'extension') return extensionOf(a) === extensionOf(b);
  return numericKey(a, column, mode) === numericKey(b, column, mode);
}

function reusable(memo: SortMemo | undefined, children: readonly TreeNode[], column: SortColumn, direction: SortDirection, mode: SizeMode) {
  if (!memo || memo.column !== column || memo.direction !== direction || memo.mode !== mode) return false;
  if (memo.source === children) return true;
  if (memo.source.length !== children.length) return false;
  for (let i = 0; i < children.length; i += 1) if (!sameForSort(memo.source[i]!, children[i]!, column, mode)) return false;
  return true;
}

// Indices sorted by name alone.
const byName = (indices: number[], names: readonly string[], sign: 1 | -1) => sortByText(indices, names, sign);

// The sort by precomputed keys. Numeric keys are grouped and the groups put
// in order by a plain numeric sort; names are compared only within a group
// of equal keys, so a size sort of a huge folder makes few locale
// comparisons. The order is exactly that of compareTreeNodes.
function sortOrder(children: readonly TreeNode[], column: SortColumn, direction: SortDirection, mode: SizeMode): number[] {
  const n = children.length;
  const sign: 1 | -1 = direction === 'asc' ? 1 : -1;
  const names = children.map((c) => c.name);
  if (column === 'name') return byName(Array.from({ length: n }, (_, i) => i), names, sign);
  if (column === 'extension') {
    const keys = children.map(extensionOf);
    return Array.from({ length: n }, (_, i) => i).sort((i, j) => sign * (compareText(keys[i]!, keys[j]!) || compareText(names[i]!, names[j]!)));
  }
  const packed = packedOrder(children, column, mode, names, sign);
  if (packed) return packed;
  const groups = new Map<number, number[]>();
  for (let i = 0; i < n; i += 1) {
    const key = numericKey(children[i]!, column, mode);
    const group = groups.get(key);
    if (group) group.push(i);
    else groups.set(key, [i]);
  }
  const keys = Float64Array.from(groups.keys()).sort();
  if (sign < 0) keys.reverse();
  const order: number[] = [];
  for (const key of keys) {
    const group = groups.get(key)!;
    for (const i of group.length > 1 ? byName(group, names, sign) : group) order.push(i);
  }
  return order;
}

// The same numeric sort for keys that are small whole numbers (sizes, file
// counts): each key and its index packed into one double, so one native
// sort of a typed array orders the lot, with no map of groups; null when a
// key does not fit.
function packedOrder(
  children: readonly TreeNode[],
  column: SortColumn,
  mode: SizeMode,
  names: readonly string[],
  sign: 1 | -1,
): number[] | null {
  const n = children.length;
  const scale = 2 ** Math.max(1, Math.ceil(Math.log2(n + 1)));
  const limit = 2 ** 53 / scale;
  const packed = new Float64Array(n);
  for (let i = 0; i < n; i += 1) {
    const key = numericKey(children[i]!, column, mode);
    if (!(key >= 0 && key < limit && Number.isInteger(key))) return null;
    packed[i] = key * scale + i;
  }
  packed.sort();
  const order: number[] = [];
  const run: number[] = [];
  const flush = () => {
    // A group's indices go to the name sort in ascending order.
    if (sign < 0) run.reverse();
    if (run.length === 1) order.push(run[0]!);
    else for (const i of byName(run, names, sign)) order.push(i);
    run.length = 0;
  };
  let runKey = -1;
  for (let k = 0; k < n; k += 1) {
    const at = sign > 0 ? k : n - 1 - k;
    const key = Math.floor(packed[at]! / scale);
    if (key !== runKey && run.length > 0) flush();
    runKey = key;
    run.push(packed[at]! - key * scale);
  }
  if (run.length > 0) flush();
  return order;
}

export class TreeSorter {
  private memos = new Map<string, SortMemo>();
  private next = new Map<string, SortMemo>();

  sorted(folder: FolderEntry, column: SortColumn, direction: SortDirection, mode: SizeMode): TreeNode[] {
    const children = folder.children;
    const memo = this.memos.get(folder.path) ?? this.next.get(folder.path);
    let result: SortMemo;
    if (memo && reusable(memo, children, column, direction, mode)) {
      const sorted = memo.source === children ? memo.sorted : memo.order.map((i) => children[i]!);
      result = { ...memo, source: children, sorted };
    } else {
      const order = sortOrder(children, column, direction, mode);
      result = { column, direction, mode, source: children, order, sorted: order.map((i) => children[i]!) };
    }
    this.next.set(folder.path, result);
    return result.sorted;
  }

  // Keeps only the folders sorted since the last call.
  endPass(): void {
    this.memos = this.next;
    this.next = new Map();
  }
}

const rootNodes = new WeakMap<FolderEntry, FolderNode>();
const asNode = (root: FolderEntry): FolderNode => {
  let node = rootNodes.get(root);
  if (!node) rootNodes.set(root, (node = { ...root, kind: 'folder' }));
  return node;
};

export interface TreeRowInputs {
  root: FolderEntry | null;
  expanded: ReadonlySet<string>;
  sortColumn: SortColumn;
  sortDirection: SortDirection;
  categoryFilter: FileCategory | null;
  sizeMode: SizeMode;
}

export function buildTreeRows(inputs: TreeRowInputs, sorter: TreeSorter = new TreeSorter()): TreeRowData[] {
  const { root, expanded, sortColumn, sortDirection, categoryFilter, sizeMode } = inputs;
  if (!root) return [];
  const rows: TreeRowData[] = [];
  // One call a listed folder, not one a row: a folder of 100,000 files is
  // one loop.
  const visit = (folder: FolderNode, depth: number) => {
    const size = folderSize(folder, sizeMode);
    for (const child of sorter.sorted(folder, sortColumn, sortDirection, sizeMode)) {
      if (!passesTreeFilter(child, categoryFilter)) continue;
      rows.push({ node: child, depth, parentSize: size });
      if (child.kind === 'folder' && expanded.has(child.path)) visit(child, depth + 1);
    }
  };
  const rootSize = folderSize(root, sizeMode);
  const top = asNode(root);
  rows.push({ node: top, depth: 0, parentSize: rootSize === 0 ? 1 : rootSize });
  if (expanded.has(top.path)) visit(top, 1);
  sorter.endPass();
  return categoryFilter === null ? rows : pruneEmptyFolderRows(rows);
}

export function useTreeRows(): TreeRowData[] {
  const root = useScanStore((s) => s.result?.root ?? null);
  const expanded = useScanStore((s) => s.expanded);
  const sortColumn = useScanStore((s) => s.sortColumn);
  const sortDirection = useScanStore((s) => s.sortDirection);
  const categoryFilter = useScanStore((s) => s.categoryFilter);
  const sizeMode = useSettingsStore((s) => s.sizeMode);
  const sorter = useMemo(() => new TreeSorter(), []);
  return useMemo(() => {
    const rows = buildTreeRows({ root, expanded, sortColumn, sortDirection, categoryFilter, sizeMode }, sorter);
    mark('quillvane:tree-rows-built');
    return rows;
  }, [root, expanded, sortColumn, sortDirection, categoryFilter, sizeMode, sorter]);
}
