// The selection as deletion-queue items, looked up in the loaded tree; paths
// not found there are skipped.
import { useMemo } from 'react';
import { useScanStore } from '../stores/scanStore';
import { useSelectionStore } from '../stores/selectionStore';
import { countLoadedNodes, findLoadedNodes } from '../tree';
import type { QueueItem } from '../types';

export function selectedItems(root: Parameters<typeof findLoadedNodes>[0] | null, paths: Iterable<string>): QueueItem[] {
  if (!root) return [];
  const items: QueueItem[] = [];
  const order = paths instanceof Set ? (paths as ReadonlySet<string>) : [...paths];
  const nodes = findLoadedNodes(root, order);
  for (const path of order) {
    const node = nodes.get(path);
    if (!node) continue;
    items.push({
      path: node.path,
      name: node.name,
      size: node.kind === 'folder' ? node.totalSize : node.size,
      isFolder: node.kind === 'folder',
    });
  }
  return items;
}

// The selection as queue items, built when asked for: a count is all the
// toolbar shows, and a range may hold every row of a large folder.
export function currentSelectedItems(): QueueItem[] {
  return selectedItems(useScanStore.getState().result?.root ?? null, useSelectionStore.getState().selectedPaths);
}

// How many selected paths are in the loaded tree; counted again only when
// the tree or the selection changes.
export function useSelectedCount(): number {
  const root = useScanStore((s) => s.result?.root ?? null);
  const paths = useSelectionStore((s) => s.selectedPaths);
  const listedIn = useSelectionStore((s) => s.listedIn);
  return useMemo(() => (!root ? 0 : listedIn === root ? paths.size : countLoadedNodes(root, paths)), [root, paths, listedIn]);
}
