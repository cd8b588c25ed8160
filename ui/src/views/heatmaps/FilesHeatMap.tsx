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
import { drawTile, drawTiles, DrawnImages, TileIndex, TileOutlines, type Drawn } from './tileCanvas';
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
// out, on a canvas of their own over the map, drawn outside React: a tile
// hovered changes no element and lays nothing out.
function Outlines({ tiles, width, height }: { tiles: readonly FileTile[]; width: number; height: number }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(width * ratio));
    canvas.height = Math.max(1, Math.round(height * ratio));
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const outlines = new TileOutlines(fadeMs);
    // The tiles by path, made when a path is first looked up.
    let byPath: Map<string, FileTile> | null = null;
    let frame = 0;
    const step = () => {
      frame = outlines.draw(ctx, performance.now()) ? requestAnimationFrame(step) : 0;
    };
    const follow = ({ selectedPath, hoverPath }: { selectedPath: string | null; hoverPath: string | null }) => {
      const wanted = new Set<FileTile>();
      for (const path of [selectedPath, hoverPath]) {
        if (path === null) continue;
        byPath ??= new Map(tiles.map((t) => [t.node.path, t]));
        const tile = byPath.get(path);
        if (tile) wanted.add(tile);
      }
      outlines.want(wanted, performance.now());
      canvas.dataset.outlined = JSON.stringify([...wanted].map((t) => t.node.path));
      if (frame === 0) frame = requestAnimationFrame(step);
    };
    follow(useSelectionStore.getState());
    const unsubscribe = useSelectionStore.subscribe((s, before) => {
      if (s.selectedPath !== before.selectedPath || s.hoverPath !== before.hoverPath) follow(s);
    });
    return () => {
      unsubscribe();
      cancelAnimationFrame(frame);
    };
  }, [tiles, width, height]);
  return (
    <canvas
      ref={ref}
      data-part="tile-outlines"
      aria-hidden="true"
      className="pointer-events-none absolute top-0 left-0"
      style={{ width, height, contain: 'strict' }}
    />
  );
}

// The hovered tile's name, size and path beside the pointer. The box stays
// in the page once shown and is hidden when no tile is hovered: in the
// window, a frame in which it came or went took 50 to 100 ms, one in which it
// moved a frame's 16. Its
// content renders only when the tile under the pointer changes; a move only
// shifts it by a transform. Strictly contained in a fixed size with room for
// its shadow, so that nothing in it lays out or repaints the page around it.
const tooltipMaxWidth = 320;
const tooltipRoom = 16;
function TileTooltip({ showRef }: { showRef: React.RefObject<((tip: Tooltip | null) => void) | null> }) {
  const [node, setNode] = useState<HeatmapNode | null>(null);
  const layer = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    let shown = false;
    showRef.current = (tip) => {
      const element = layer.current;
      if (!element) return;
      if (tip) {
        const x = Math.min(tip.x + 12, window.innerWidth - tooltipMaxWidth);
        element.style.transform = `translate(${x - tooltipRoom}px, ${tip.y + 12 - tooltipRoom}px)`;
        setNode(tip.node);
      }
      if (shown !== (tip !== null)) {
        shown = tip !== null;
        element.style.visibility = shown ? 'visible' : 'hidden';
        element.setAttribute('aria-hidden', String(!shown));
      }
    };
    return () => {
      showRef.current = null;
    };
  }, [showRef]);
  return createPortal(
    <div
      ref={layer}
      aria-hidden="true"
      className="pointer-events-none fixed top-0 left-0 z-50"
      style={{
        visibility: 'hidden',
        width: tooltipMaxWidth + 2 * tooltipRoom,
        height: '100vh',
        padding: tooltipRoom,
        contain: 'strict',
        willChange: 'transform',
      }}
    >
      {node && (
        <div
          data-part="heatmap-tooltip"
          className="w-max max-w-80 rounded-lg border border-slate-700 bg-slate-900/95 px-3 py-2 text-xs shadow-lg"
        >
          <Name className="block font-medium text-slate-100" text={node.name} />
          <div className="text-slate-400">
            {formatBytes(node.value)}
            {node.isFolder && ' · folder'}
          </div>
          <Name className="mt-0.5 block truncate text-slate-600" text={displayPath(node.path)} />
          {/* The hint lives here, not in a native title that would cover this. */}
          <div className="mt-1 text-slate-500">{tileHoverText}</div>
        </div>
      )}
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
        <Outlines tiles={tiles} width={width} height={height} />
        {revealing && (
          <RevealBusy path={revealing.path} className="pointer-events-none absolute text-white" style={{ left: revealing.x + 8, top: revealing.y - 6 }} />
        )}
      </div>
      <TileTooltip showRef={showTooltip} />
      {menu && <HideItemMenu x={menu.x} y={menu.y} name={menu.name} onHide={() => hide(menu.path)} onClose={closeMenu} />}
    </div>
  );
}
