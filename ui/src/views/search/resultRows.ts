// The search results' rows as drawn: each row's texts made once per answer
// (and size mode), not at each render, and the rows in the chosen order.
import { formatDateTime } from '../../shared/formats/dates';
import { markBidi, markedPath } from '../../shared/formats/names';
import { formatBytes } from '../../shared/formats/numbers';
import { nodeSize, type SizeMode } from '../../shared/formats/sizes';
import type { SearchSortDir, SearchSortKey } from '../../shared/stores/searchStore';
import type { TreeNode } from '../../shared/types';
import { compareSearchResults } from './searchText';

export interface ResultRowData {
  node: TreeNode;
  // The tree's icon class of the node's kind or category.
  icon: string;
  name: string;
  path: string;
  created: string;
  size: string;
}

function rowOf(node: TreeNode, mode: SizeMode): ResultRowData {
  return {
    node,
    icon: node.kind === 'folder' ? 'tree-icon-folder' : `tree-icon-${node.category}`,
    name: markBidi(node.name),
    path: markedPath(node.path),
    created: node.kind === 'folder' ? '-' : formatDateTime(node.created),
    size: formatBytes(nodeSize(node, mode)),
  };
}

// What a row shows and sorts by, of a node.
function sameShown(a: TreeNode, b: TreeNode): boolean {
  if (a.name !== b.name || a.allocatedSize !== b.allocatedSize) return false;
  if (a.kind === 'folder') return b.kind === 'folder' && a.totalSize === b.totalSize;
  return b.kind === 'file' && a.size === b.size && a.created === b.created && a.category === b.category;
}

// The rows of each answer, a row kept from the answer before where its node
// shows the same: the next keystroke's answer mostly repeats the last one,
// and a kept row is not drawn again.
export function resultRowsKept(): (results: readonly TreeNode[], mode: SizeMode) => ResultRowData[] {
  let before = new Map<string, ResultRowData>();
  let beforeMode: SizeMode | null = null;
  return (results, mode) => {
    const kept = mode === beforeMode ? before : new Map<string, ResultRowData>();
    const rows = results.map((node) => {
      const old = kept.get(node.path);
      return old && sameShown(old.node, node) ? old : rowOf(node, mode);
    });
    before = new Map(rows.map((row) => [row.node.path, row]));
    beforeMode = mode;
    return rows;
  };
}

// How many of the rows drawn before stand unchanged at the head of the new order.
export function keptHead(before: readonly ResultRowData[], after: readonly ResultRowData[], drawn: number): number {
  const n = Math.min(drawn, before.length, after.length);
  let i = 0;
  while (i < n && before[i] === after[i]) i += 1;
  return i;
}

export function sortedRows(rows: readonly ResultRowData[], key: SearchSortKey, dir: SearchSortDir, mode: SizeMode): ResultRowData[] {
  return [...rows].sort((a, b) => compareSearchResults(a.node, b.node, key, dir, mode));
}
