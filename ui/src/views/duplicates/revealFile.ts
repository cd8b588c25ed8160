// Shows a file of the report in the folder tree: its folders opened from
// the root down, the file selected, the heat maps on its folder.
import { useScanStore } from '../../shared/stores/scanStore';
import { useSelectionStore } from '../../shared/stores/selectionStore';

export async function revealFile(path: string): Promise<void> {
  const result = useScanStore.getState().result;
  if (!result) return;
  const root = result.root.path;
  const bare = root.replace(/\/+$/, '');
  if (path.startsWith(`${bare}/`)) {
    const parts = path.slice(bare.length).replace(/^\/+/, '').split('/');
    let at = bare;
    await useScanStore.getState().expandFolder(root);
    for (const part of parts.slice(0, -1)) {
      at = `${at}/${part}`;
      await useScanStore.getState().expandFolder(at);
    }
  }
  const selection = useSelectionStore.getState();
  selection.select(path);
  const cut = path.lastIndexOf('/');
  const folder = path.slice(0, cut);
  selection.setTreemapRoot(cut <= 0 || folder === bare ? root : folder);
}
