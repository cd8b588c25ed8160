// Shows an item of the current scan in the folder tree: every folder from
// the root down is opened (each unloaded one loaded once, in turn), the item
// becomes the only selection, and the heat maps move to it, or for a file to
// the folder that holds it.
import { useScanStore } from '../stores/scanStore';
import { useSelectionStore } from '../stores/selectionStore';
import { pathAncestors } from '../tree';

// The folder holding a file; the root for a file directly in it.
export function holdingFolder(rootPath: string, path: string): string {
  const cut = path.lastIndexOf('/');
  const folder = path.slice(0, cut);
  return cut <= 0 || folder === rootPath.replace(/\/+$/, '') ? rootPath : folder;
}

export async function revealPath(path: string, isFolder: boolean): Promise<void> {
  const scan = useScanStore.getState;
  const rootPath = scan().result?.root.path;
  if (rootPath === undefined) return;
  // Another scan on screen meanwhile: its tree is not the one asked about.
  const sameScan = () => scan().result?.root.path === rootPath;
  for (const entry of pathAncestors(rootPath, path)) {
    if (entry === path && !isFolder) break;
    // A folder that fails to load stays closed; the reveal goes on.
    await scan().expandFolder(entry);
    if (!sameScan()) return;
  }
  const selection = useSelectionStore.getState();
  selection.select(path);
  selection.setTreemapRoot(isFolder ? path : holdingFolder(rootPath, path));
}

export const useRevealPath = () => revealPath;
