// The selected paths, the range anchor, the heat maps' root and the hovered
// path. Paths only: readers skip those that are not in the loaded tree.
import { create } from 'zustand';
import { resolveHeatmapRoot } from '../tree';
import type { FolderEntry } from '../types';
import { SelectedPaths } from './selectedPaths';
import { useScanStore } from './scanStore';

export interface SelectionState {
  selectedPath: string | null;
  // In the order they were added, or a range in the order of its rows.
  selectedPaths: SelectedPaths;
  anchorPath: string | null;
  // The loaded tree whose rows gave every selected path, when a range
  // selected them: all of them are in it, so counting them needs no lookup.
  listedIn: FolderEntry | null;
  treemapRoot: string | null;
  hoverPath: string | null;

  select(path: string | null): void;
  toggleSelect(path: string): void;
  selectRange(paths: SelectedPaths | readonly string[], focused: string, listedIn?: FolderEntry | null): void;
  setTreemapRoot(path: string | null): void;
  setHover(path: string | null): void;
}

export const useSelectionStore = create<SelectionState>()((set) => ({
  selectedPath: null,
  selectedPaths: SelectedPaths.of([]),
  anchorPath: null,
  listedIn: null,
  treemapRoot: null,
  hoverPath: null,

  select: (path) => set({ selectedPath: path, anchorPath: path, selectedPaths: SelectedPaths.of(path === null ? [] : [path]), listedIn: null }),
  toggleSelect: (path) =>
    set((s) => {
      const next = new Set(s.selectedPaths);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return { selectedPaths: SelectedPaths.of(next), selectedPath: path, anchorPath: path, listedIn: null };
    }),
  selectRange: (paths, focused, listedIn = null) =>
    set({ selectedPaths: paths instanceof SelectedPaths ? paths : SelectedPaths.of(paths), selectedPath: focused, listedIn }),
  setTreemapRoot: (treemapRoot) => set({ treemapRoot }),
  setHover: (hoverPath) => set({ hoverPath }),
}));

// The heat-map root goes back to the scan root (null) when a new tree leaves
// it outside the root (another drive scanned or loaded) or shows it gone
// (deleted).
useScanStore.subscribe((scan, before) => {
  if (scan.result === before.result || !scan.result) return;
  const { treemapRoot, setTreemapRoot, selectedPaths, listedIn } = useSelectionStore.getState();
  if (treemapRoot !== null && resolveHeatmapRoot(scan.result.root, treemapRoot) !== treemapRoot) setTreemapRoot(null);
  // A range taken from the rows of an older tree is read by path from now
  // on; holding those rows would keep that whole tree, deleted files and
  // all, alive beside the new one.
  if (listedIn !== scan.result.root && (listedIn !== null || selectedPaths.rows))
    useSelectionStore.setState({ selectedPaths: selectedPaths.detached(), listedIn: null });
});
