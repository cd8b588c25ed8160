// The shown folder's direct children as large tiles, shaded from dark blue
// to cyan by size and labelled with name and size.
import { useCallback, useMemo, useState } from 'react';
import { isolated } from '../../shared/formats/names';
import { formatBytes } from '../../shared/formats/numbers';
import { overviewTileColors, tileGradient } from '../../shared/formats/shade';
import { useElementSize } from '../../shared/hooks/useElementSize';
import { useRevealPath } from '../../shared/hooks/useRevealPath';
import { useSizeMode } from '../../shared/hooks/useSizeMode';
import { useHiddenPathsStore } from '../../shared/stores/hiddenPathsStore';
import { useSelectionStore } from '../../shared/stores/selectionStore';
import { Name } from '../../shared/ui/Name';
import { openShown } from '../../shared/open';
import { HeatmapBreadcrumb } from './HeatmapBreadcrumb';
import { areaState, HeatmapStatus } from './HeatmapStates';
import { HiddenPathsBar } from './HiddenPathsBar';
import { HideItemMenu } from '../../shared/ui/HideItemMenu';
import { layoutOverview, type OverviewTile } from '../../shared/geometry/layout';
import { useSubtree } from './useSubtree';
import { RevealBusy } from '../../shared/ui/RevealBusy';

interface Menu {
  x: number;
  y: number;
  tile: OverviewTile;
}

export function OverviewHeatMap() {
  const { subtree, loading, error, retry } = useSubtree(1);
  const hidden = useHiddenPathsStore((s) => s.hidden);
  const hide = useHiddenPathsStore((s) => s.hide);
  const sizeMode = useSizeMode();
  const selectedPath = useSelectionStore((s) => s.selectedPath);
  const [areaRef, { width, height }] = useElementSize<HTMLDivElement>();
  const [menu, setMenu] = useState<Menu | null>(null);
  const reveal = useRevealPath();
  const closeMenu = useCallback(() => setMenu(null), []);

  const tiles = useMemo(() => layoutOverview(subtree, width, height, hidden, sizeMode), [subtree, width, height, hidden, sizeMode]);
  const state = areaState(loading, tiles.length, error);

  return (
    <div data-view="overview-heatmap" className="flex min-h-0 flex-1 flex-col">
      <HeatmapBreadcrumb />
      <HiddenPathsBar />
      <div className="relative min-h-0 flex-1 overflow-hidden bg-slate-950">
        <div
          ref={areaRef}
          data-part="heatmap-area"
          data-state={state}
          data-tiles={tiles.length}
          className="absolute inset-0 p-1"
        >
          <HeatmapStatus state={state} error={error} onRetry={retry} />
          {tiles.map((tile) => {
            const { base, bright } = overviewTileColors(tile.t);
            const w = tile.x1 - tile.x0;
            const h = tile.y1 - tile.y0;
            const size = formatBytes(tile.size);
            return (
              <button
                key={tile.path}
                type="button"
                data-path={tile.path}
                title={`${isolated(tile.name)} · ${size}: double-click to open in Explorer · right-click to hide`}
                className={`absolute flex flex-col justify-end overflow-hidden rounded-xl p-2 text-left hover:brightness-110 ${
                  tile.path === selectedPath ? 'outline-2 -outline-offset-2 outline-white' : ''
                }`}
                style={{ left: tile.x0, top: tile.y0, width: w, height: h, backgroundImage: tileGradient(bright, base) }}
                onClick={() => void reveal(tile.path, tile.isFolder)}
                onDoubleClick={() => void openShown(tile.path)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  setMenu({ x: e.clientX, y: e.clientY, tile });
                }}
              >
                <RevealBusy path={tile.path} className="absolute top-1.5 right-1.5 text-white" />
                {w > 60 && h > 30 && (
                  <>
                    <Name className="truncate text-sm font-semibold text-white text-shadow-xs" text={tile.name} />
                    <span className="mt-0.5 truncate text-xs font-medium text-white/80 text-shadow-xs">{size}</span>
                  </>
                )}
              </button>
            );
          })}
        </div>
      </div>
      {menu && <HideItemMenu x={menu.x} y={menu.y} name={menu.tile.name} onHide={() => hide(menu.tile.path)} onClose={closeMenu} />}
    </div>
  );
}
