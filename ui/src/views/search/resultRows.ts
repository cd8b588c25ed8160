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

export function resultRows(results: readonly TreeNode[], mode: SizeMode): ResultRowData[] {
  return results.map((node) => ({
    node,
    icon: node.kind === 'folder' ? 'tree-icon-folder' : `tree-icon-${node.category}`,
    name: markBidi(node.name),
    path: markedPath(node.path),
    created: node.kind === 'folder' ? '-' : formatDateTime(node.created),
    size: formatBytes(nodeSize(node, mode)),
  }));
}

export function sortedRows(rows: readonly ResultRowData[], key: SearchSortKey, dir: SearchSortDir, mode: SizeMode): ResultRowData[] {
  return [...rows].sort((a, b) => compareSearchResults(a.node, b.node, key, dir, mode));
}
