// Shows an item of the current scan: its folders opened from the root down
// (a folder itself too), the item selected, the heat maps on its folder.
import { useScanStore } from '../../shared/stores/scanStore';
import { useSelectionStore } from '../../shared/stores/selectionStore';
import { holdingFolder, pathAncestors } from './paths';

export async function revealPath(path: string, isFolder: boolean): Promise<void> {
  const result = useScanStore.getState().result;
  if (!result) return;
  const root = result.root.path;
  for (const at of pathAncestors(root, path)) {
    if (at === path && !isFolder) break;
    await useScanStore.getState().expandFolder(at);
  }
  const selection = useSelectionStore.getState();
  selection.select(path);
  selection.setTreemapRoot(isFolder ? path : holdingFolder(root, path));
}
