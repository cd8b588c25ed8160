// The way from the scan root down to the folder the heat maps show; a crumb
// shows its folder (without opening the tree).
import { ChevronRight, House } from 'lucide-react';
import { Fragment } from 'react';
import { markedPath } from '../../shared/formats/names';
import { useScanStore } from '../../shared/stores/scanStore';
import { useSelectionStore } from '../../shared/stores/selectionStore';
import { useHeatmapRoot } from '../../shared/hooks/useHeatmapRoot';
import { pathAncestors } from '../../shared/tree';
import { Name } from '../../shared/ui/Name';
import { crumbLabel } from './paths';

export function HeatmapBreadcrumb() {
  const root = useScanStore((s) => s.result?.root ?? null);
  const shown = useHeatmapRoot();
  if (!root || shown === null) return null;
  const crumbs = pathAncestors(root.path, shown);
  const go = (path: string) => {
    const selection = useSelectionStore.getState();
    selection.setTreemapRoot(path);
    selection.select(path);
  };

  return (
    <nav
      data-part="breadcrumb"
      aria-label="Heat-map folder"
      className="flex shrink-0 items-center gap-1 overflow-x-auto px-3 py-2 text-xs whitespace-nowrap text-slate-400"
    >
      {crumbs.map((path, i) => {
        const last = i === crumbs.length - 1;
        const label = i === 0 ? crumbLabel(path).replace(/\/+$/, '') || root.name : crumbLabel(path);
        return (
          <Fragment key={path}>
            {i > 0 && <ChevronRight size={12} className="shrink-0 text-slate-600" aria-hidden="true" />}
            <button
              type="button"
              data-path={path}
              aria-current={last ? 'location' : undefined}
              title={markedPath(path)}
              onClick={() => go(path)}
              className={`flex shrink-0 items-center gap-1 rounded px-1.5 py-0.5 hover:bg-slate-800 ${last ? 'font-medium text-slate-200' : ''}`}
            >
              {i === 0 && <House size={12} aria-hidden="true" />}
              <Name text={label} />
            </button>
          </Fragment>
        );
      })}
    </nav>
  );
}
