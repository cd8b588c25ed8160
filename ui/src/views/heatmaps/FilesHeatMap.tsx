// Every file and folder down to four levels below the shown folder, as
// tiles on a canvas (a large folder holds tens of thousands); the outline of
// the selected and hovered tiles, the tooltip and the menu lie above it.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { formatBytes } from '../../shared/formats/numbers';
import { displayPath } from '../../shared/formats/paths';
import { useElementSize } from '../../shared/hooks/useElementSize';
import { revealPath } from '../../shared/hooks/useRevealPath';
import { useSizeMode } from '../../shared/hooks/useSizeMode';
import { mark } from '../../shared/perf';
import { useHiddenPathsStore } from '../../shared/stores/hiddenPathsStore';
import { useSelectionStore } from '../../shared/stores/selectionStore';
import { Name } from '../../shared/ui/Name';
import { HeatmapBreadcrumb } from './HeatmapBreadcrumb';
import { areaState, HeatmapStatus } from './HeatmapStates';
import { HiddenPathsBar } from './HiddenPathsBar';
import { HideItemMenu } from '../../shared/ui/HideItemMenu';
import { tilesOf } from './fileTiles';
import type { FileTile, HeatmapNode } from '../../shared/geometry/layout';
import { openShown } from '../../shared/open';
import { drawTile, drawTiles, DrawnImages, TileIndex, type Drawn } from './tileCanvas';
import { useSubtree } from './useSubtree';
import { RevealBusy } from '../../shared/ui/RevealBusy';

export const filesDepth = 4;
const tileHoverText = 'Double-click to open in Explorer · right-click to hide';
const fadeMs = 150;
// One image for each place the map is shown (the overview and its own tab).
const drawnImages = new DrawnImages<HTMLCanvasElement>(2);

function copyOf(canvas: HTMLCanvasElement): HTMLCanvasElement {
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  copy.getContext('2d')?.drawImage(canvas, 0, 0);
  return copy;
}

interface Tooltip {
  node: HeatmapNode;
  x: number;
  y: number;
}

interface Menu {
  x: number;
  y: number;
  name: string;
  path: string;
}

// The 2 px white outlines of the selected and hovered tiles, fading in and
// out; plain elements kept apart from React's drawing. Its own component, so
// that a hovered tile redraws only this.
function Highlights({ tiles }: { tiles: readonly FileTile[] }) {
  const layer = useRef<HTMLDivElement>(null);
  const selectedPath = useSelectionStore((s) => s.selectedPath);
  const hoverPath = useSelectionStore((s) => s.hoverPath);
  const shown = useRef(new Map<string, { element: HTMLDivElement; tile: FileTile }>());
  // The tiles by path, made when a path is first looked up.
  const byPath = useRef<{ tiles: readonly FileTile[]; map: Map<string, FileTile> } | null>(null);
  useEffect(() => {
    const host = layer.current;
    if (!host) return;
    const wanted = new Map<string, FileTile>();
    for (const path of [selectedPath, hoverPath]) {
      if (path === null || wanted.has(path)) continue;
      if (byPath.current?.tiles !== tiles) byPath.current = { tiles, map: new Map(tiles.map((t) => [t.node.path, t])) };
      const tile = byPath.current.map.get(path);
      if (tile) wanted.set(path, tile);
    }
    for (const [path, { element, tile }] of shown.current) {
      if (wanted.get(path) === tile) continue;
      shown.current.delete(path);
      element.style.opacity = '0';
      setTimeout(() => element.remove(), fadeMs);
    }
    for (const [path, tile] of wanted) {
      if (shown.current.has(path)) continue;
      const element = document.createElement('div');
      element.dataset.part = 'tile-highlight';
      element.dataset.path = path;
      element.className = 'heatmap-highlight';
      Object.assign(element.style, {
        left: `${tile.x0}px`,
        top: `${tile.y0}px`,
        width: `${tile.x1 - tile.x0}px`,
        height: `${tile.y1 - tile.y0}px`,
      });
      host.append(element);
      // Its style taken once at no opacity, so that the change fades (a style
      // alone does it; no layout is needed).
      void getComputedStyle(element).opacity;
      element.style.opacity = '1';
      shown.current.set(path, { element, tile });
    }
  }, [tiles, selectedPath, hoverPath]);
  // Contained: an outline coming or going lays out and repaints this layer only.
  return <div ref={layer} className="pointer-events-none absolute inset-0" style={{ contain: 'strict' }} />;
}

// The hovered tile's name, size and path beside the pointer; its own
// component, so that a move of the pointer redraws only this. It renders only
// when the tile under the pointer changes; a move within a tile only moves
// the box (a transform, so nothing around it is laid out or repainted).
const tooltipMaxWidth = 320;
function TileTooltip({ showRef }: { showRef: React.RefObject<((tip: Tooltip | null) => void) | null> }) {
  const [tooltip, setTooltip] = useState<Tooltip | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const at = useRef({ x: 0, y: 0 });
  const place = useCallback(() => {
    const element = box.current;
    if (!element) return;
    const x = Math.min(at.current.x + 12, window.innerWidth - tooltipMaxWidth);
    element.style.transform = `translate(${x}px, ${at.current.y + 12}px)`;
  }, []);
  useLayoutEffect(() => {
    showRef.current = (tip) => {
      if (tip) at.current = { x: tip.x, y: tip.y };
      place();
      setTooltip((was) => (was?.node === tip?.node ? was : tip));
    };
    return () => {
      showRef.current = null;
    };
  }, [showRef, place]);
  useLayoutEffect(place, [tooltip, place]);
  if (!tooltip) return null;
  return createPortal(
    <div
      ref={box}
      data-part="heatmap-tooltip"
      className="pointer-events-none fixed top-0 left-0 z-50 max-w-80 rounded-lg border border-slate-700 bg-slate-900/95 px-3 py-2 text-xs shadow-lg"
      style={{ contain: 'layout paint', willChange: 'transform' }}
    >
      <Name className="block font-medium text-slate-100" text={tooltip.node.name} />
      <div className="text-slate-400">
        {formatBytes(tooltip.node.value)}
        {tooltip.node.isFolder && ' · folder'}
      </div>
      <Name className="mt-0.5 block truncate text-slate-600" text={displayPath(tooltip.node.path)} />
      {/* The hint lives here, not in a native title that would cover this. */}
      <div className="mt-1 text-slate-500">{tileHoverText}</div>
    </div>,
    document.body,
  );
}

// `place` tells the overview's map from the one in its own tab, which differ
// in size.
export function FilesHeatMap({ place = 'files-heatmap' }: { place?: string }) {
  const { subtree, loading, error, retry } = useSubtree(filesDepth);
  const hidden = useHiddenPathsStore((s) => s.hidden);
  const hide = useHiddenPathsStore((s) => s.hide);
  const sizeMode = useSizeMode();
  const [areaRef, { width, height }] = useElementSize<HTMLDivElement>(place);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const hovered = useRef<FileTile | null>(null);
  const showTooltip = useRef<((tip: Tooltip | null) => void) | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [revealing, setRevealing] = useState<{ path: string; x: number; y: number } | null>(null);
  // The canvas as drawn, until the pointer brightens a tile; kept when the
  // map goes.
  const clean = useRef<Drawn<HTMLCanvasElement> | null>(null);

  const tiles = useMemo(() => {
    if (!subtree) return [];
    mark('quillvane:heatmap-layout-start');
    const laid = tilesOf(subtree, filesDepth, hidden, sizeMode, width, height);
    mark('quillvane:heatmap-layout-done');
    return laid;
  }, [subtree, hidden, sizeMode, width, height]);
  const index = useMemo(() => new TileIndex(tiles, width, height), [tiles, width, height]);

  // The tiles drawn whenever they change, at the screen's pixel density.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    const ratio = window.devicePixelRatio || 1;
    // This canvas again (a remount of the same element) is drawn afresh.
    drawnImages.forget(canvas);
    canvas.width = Math.max(1, Math.round(width * ratio));
    canvas.height = Math.max(1, Math.round(height * ratio));
    const kept = drawnImages.find(tiles, width, height, ratio);
    if (kept) ctx.drawImage(kept, 0, 0);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    if (!kept) drawTiles(ctx, tiles, width, height);
    hovered.current = null;
    clean.current = tiles.length > 0 ? { tiles, width, height, ratio, image: canvas } : null;
    if (tiles.length === 0) return;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => mark('quillvane:heatmap-painted'));
    });
    return () => cancelAnimationFrame(frame);
  }, [tiles, width, height]);

  // The pointer leaves no hovered path behind when the map goes; the canvas
  // left as drawn is kept for the next showing.
  useEffect(() => () => useSelectionStore.getState().setHover(null), []);
  useLayoutEffect(
    () => () => {
      if (clean.current) drawnImages.keep(clean.current);
    },
    [],
  );

  const pointAt = (e: MouseEvent) => {
    const rect = e.currentTarget.getBoundingClientRect();
    return index.at(e.clientX - rect.left, e.clientY - rect.top);
  };

  const hoverTile = (tile: FileTile | null) => {
    const before = hovered.current;
    if (before === tile) return;
    hovered.current = tile;
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (ctx && canvas) {
      // A copy kept before the first tile brightens, which the canvas is
      // then no longer.
      if (clean.current) {
        drawnImages.keep({ ...clean.current, image: copyOf(canvas) });
        clean.current = null;
      }
      if (before) drawTile(ctx, before, false);
      if (tile) drawTile(ctx, tile, true);
    }
    // Only when it changes: the same value set again still restyles.
    if (canvas && (before === null) !== (tile === null)) {
      canvas.style.cursor = tile ? 'pointer' : '';
    }
    useSelectionStore.getState().setHover(tile ? tile.node.path : null);
  };

  const onMove = (e: MouseEvent) => {
    const tile = pointAt(e);
    hoverTile(tile);
    showTooltip.current?.(tile ? { node: tile.node, x: e.clientX, y: e.clientY } : null);
  };

  const onLeave = () => {
    hoverTile(null);
    showTooltip.current?.(null);
  };

  const onClick = (e: MouseEvent) => {
    const tile = pointAt(e);
    if (!tile) return;
    // The busy icon of a slow reveal stands where the tile was clicked.
    const box = areaRef.current?.getBoundingClientRect();
    if (box) setRevealing({ path: tile.node.path, x: e.clientX - box.left, y: e.clientY - box.top });
    void revealPath(tile.node.path, tile.node.isFolder);
  };

  const onDoubleClick = (e: MouseEvent) => {
    const tile = pointAt(e);
    if (tile) void openShown(tile.node.path);
  };

  const onContextMenu = (e: MouseEvent) => {
    const tile = pointAt(e);
    if (!tile) return;
    e.preventDefault();
    showTooltip.current?.(null);
    setMenu({ x: e.clientX, y: e.clientY, name: tile.node.name, path: tile.node.path });
  };

  const closeMenu = useCallback(() => setMenu(null), []);
  const state = areaState(loading, tiles.length, error);

  return (
    <div data-view="files-heatmap" className="flex min-h-0 flex-1 flex-col">
      <HeatmapBreadcrumb />
      <HiddenPathsBar />
      <div
        ref={areaRef}
        data-part="heatmap-area"
        data-state={state}
        data-tiles={tiles.length}
        className="relative min-h-0 flex-1 overflow-hidden bg-slate-950"
      >
        {/* Earlier tiles stay drawn above the loading state. */}
        <HeatmapStatus state={state} error={error} onRetry={retry} />
        <canvas
          ref={canvasRef}
          role="img"
          aria-label="Files heat map"
          className="absolute top-0 left-0"
          style={{ width, height }}
          onMouseMove={onMove}
          onMouseLeave={onLeave}
          onClick={onClick}
          onDoubleClick={onDoubleClick}
          onContextMenu={onContextMenu}
        />
        <Highlights tiles={tiles} />
        {revealing && (
          <RevealBusy path={revealing.path} className="pointer-events-none absolute text-white" style={{ left: revealing.x + 8, top: revealing.y - 6 }} />
        )}
      </div>
      <TileTooltip showRef={showTooltip} />
      {menu && <HideItemMenu x={menu.x} y={menu.y} name={menu.name} onHide={() => hide(menu.path)} onClose={closeMenu} />}
    </div>
  );
}
