// The selection as deletion-queue items, looked up in the loaded tree; paths
// not found there are skipped. Rebuilt only when the tree or the selection
// changes.
import { useMemo } from 'react';
import { useScanStore } from '../stores/scanStore';
import { useSelectionStore } from '../stores/selectionStore';
import { findLoadedNodes } from '../tree';
import type { QueueItem } from '../types';

export function selectedItems(root: Parameters<typeof findLoadedNodes>[0] | null, paths: Iterable<string>): QueueItem[] {
  if (!root) return [];
  const items: QueueItem[] = [];
  const order = [...paths];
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

export function useSelectedItems(): QueueItem[] {
  const root = useScanStore((s) => s.result?.root ?? null);
  const paths = useSelectionStore((s) => s.selectedPaths);
  return useMemo(() => selectedItems(root, paths), [root, paths]);
}
