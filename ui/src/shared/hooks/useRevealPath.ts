// Shows an item of the current scan in the folder tree: every folder from
// the root down is opened in turn (each unloaded one loaded once; the loads
// are all sent at the start, so a deep item waits for one round trip, not
// one a level), the item becomes the only selection, and the heat maps move
// to it, or for a file to the folder that holds it.
import { getFolderChildren } from '../bridge/commands';
import { busyWhile, revealKey } from '../stores/busyStore';
import { useScanStore } from '../stores/scanStore';
import { useSelectionStore } from '../stores/selectionStore';
import { pathAncestors } from '../tree';
import type { FolderEntry, FolderNode, TreeNode } from '../types';

// The folder holding a file; the root for a file directly in it.
export function holdingFolder(rootPath: string, path: string): string {
  const cut = path.lastIndexOf('/');
  const folder = path.slice(0, cut);
  return cut <= 0 || folder === rootPath.replace(/\/+$/, '') ? rootPath : folder;
}

// What was clicked shows the busy icon while a slow reveal runs.
export const revealPath = (path: string, isFolder: boolean): Promise<void> => busyWhile(revealKey(path), reveal(path, isFolder));

async function reveal(path: string, isFolder: boolean): Promise<void> {
  const scan = useScanStore.getState;
  const rootPath = scan().result?.root.path;
  if (rootPath === undefined) return;
  // Another scan on screen meanwhile: its tree is not the one asked about.
  const sameScan = () => scan().result?.root.path === rootPath;
  const folders = pathAncestors(rootPath, path).filter((entry) => entry !== path || isFolder);
  const loads = sendLoads(folders);
  for (const entry of folders) {
    // A folder that fails to load stays closed; the reveal goes on.
    await scan().expandFolder(entry, loads.get(entry));
    if (!sameScan()) return;
  }
  const selection = useSelectionStore.getState();
  selection.select(path);
  selection.setTreemapRoot(isFolder ? path : holdingFolder(rootPath, path));
}

// The children of every folder on the way that is not loaded yet: those
// below the loaded part of the tree, and those in it with children unloaded.
// The folders are a chain from the root, found each among its parent's
// children.
function sendLoads(folders: string[]): Map<string, Promise<TreeNode[]>> {
  const { result, selectedDrive } = useScanStore.getState();
  const loads = new Map<string, Promise<TreeNode[]>>();
  if (!result || !selectedDrive) return loads;
  // The root first; below a folder not found, nothing is loaded.
  let folder: FolderEntry | undefined;
  for (const [i, entry] of folders.entries()) {
    folder =
      i === 0
        ? result.root.path === entry ? result.root : undefined
        : folder?.children.find((c): c is FolderNode => c.kind === 'folder' && c.path === entry);
    if (folder && (!folder.hasChildren || folder.childrenLoaded)) continue;
    const load = getFolderChildren(selectedDrive, entry);
    // A load that is never merged (its parent failed) fails unheard.
    load.catch(() => undefined);
    loads.set(entry, load);
  }
  return loads;
}

export const useRevealPath = () => revealPath;
