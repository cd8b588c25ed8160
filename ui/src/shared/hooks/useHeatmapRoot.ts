// The folder the heat maps show: the selection's heat-map root where it
// still holds for the tree on screen, else the scan's root; null without a
// result.
import { useScanStore } from '../stores/scanStore';
import { useSelectionStore } from '../stores/selectionStore';
import { resolveHeatmapRoot } from '../tree';

export function useHeatmapRoot(): string | null {
  const root = useScanStore((s) => s.result?.root ?? null);
  const treemapRoot = useSelectionStore((s) => s.treemapRoot);
  return root ? resolveHeatmapRoot(root, treemapRoot) : null;
}
