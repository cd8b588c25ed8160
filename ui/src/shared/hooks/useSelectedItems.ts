// The selection as deletion-queue items, looked up in the loaded tree; paths
// not found there are skipped.
import { useMemo } from 'react';
import { useScanStore } from '../stores/scanStore';
import { SelectedPaths } from '../stores/selectedPaths';
import { useSelectionStore } from '../stores/selectionStore';
import { countLoadedNodes, findLoadedNodes } from '../tree';
import type { QueueItem, TreeNode } from '../types';

export function selectedItems(root: Parameters<typeof findLoadedNodes>[0] | null, paths: Iterable<string>): QueueItem[] {
  if (!root) return [];
  const items: QueueItem[] = [];
  const order = paths instanceof SelectedPaths ? paths.asSet() : paths instanceof Set ? (paths as ReadonlySet<string>) : [...paths];
  const nodes = findLoadedNodes(root, order);
  for (const path of order) {
    const node = nodes.get(path);
    if (node) items.push(queueItemOf(node));
  }
  return items;
}

const queueItemOf = (node: TreeNode): QueueItem => ({
  path: node.path,
  name: node.name,
  size: node.kind === 'folder' ? node.totalSize : node.size,
  isFolder: node.kind === 'folder',
});

// The selection as queue items, built when asked for: a count is all the
// toolbar shows, and a range may hold every row of a large folder.
export function currentSelectedItems(): QueueItem[] {
  const root = useScanStore.getState().result?.root ?? null;
  const { selectedPaths: paths, listedIn } = useSelectionStore.getState();
  // A range listed from the tree shown holds its nodes already.
  if (root && listedIn === root && paths.rows) return paths.rows.slice(paths.first, paths.last + 1).map(({ node }) => queueItemOf(node));
  return selectedItems(root, paths);
}

// How many selected paths are in the loaded tree; counted again only when
// the tree or the selection changes.
export function useSelectedCount(): number {
  const root = useScanStore((s) => s.result?.root ?? null);
  const paths = useSelectionStore((s) => s.selectedPaths);
  const listedIn = useSelectionStore((s) => s.listedIn);
  return useMemo(() => (!root ? 0 : listedIn === root ? paths.size : countLoadedNodes(root, paths.asSet())), [root, paths, listedIn]);
}
