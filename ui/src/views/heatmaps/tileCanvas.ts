// Drawing the files heat map's tiles on a canvas: fills, the faint outline
// inside each edge and the names of tiles with room for them. A tile is
// drawn again on its own when the pointer enters or leaves it; a grid finds
// the tile under the pointer.
import { categoryColors, folderTileColor } from '../../shared/formats/categories';
import { markBidi } from '../../shared/formats/names';
import { scaleColor } from '../../shared/formats/shade';
import type { FileTile } from '../../shared/geometry/layout';
import { tileLabelFont as labelFont } from '../../shared/ui/canvasFonts';

const outline = 'rgba(0, 0, 0, 0.35)';

export const tileColor = (tile: FileTile) =>
  tile.node.isFolder ? folderTileColor : categoryColors[tile.node.category ?? 'other'];

export const hasLabel = (tile: FileTile) => tile.x1 - tile.x0 > 44 && tile.y1 - tile.y0 > 18;

// The name cut with an ellipsis to fit `room` px.
function fitted(ctx: CanvasRenderingContext2D, text: string, room: number): string {
  if (ctx.measureText(text).width <= room) return text;
  let low = 0;
  let high = text.length;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (ctx.measureText(`${text.slice(0, mid)}…`).width <= room) low = mid;
    else high = mid - 1;
  }
  return `${text.slice(0, low)}…`;
}

function drawLabel(ctx: CanvasRenderingContext2D, tile: FileTile) {
  const { x0, y0, x1, y1 } = tile;
  ctx.save();
  ctx.beginPath();
  ctx.rect(x0, y0, x1 - x0, y1 - y0);
  ctx.clip();
  ctx.font = labelFont;
  ctx.textBaseline = 'top';
  ctx.fillStyle = 'rgba(255, 255, 255, 0.9)';
  ctx.shadowColor = 'rgba(0, 0, 0, 0.5)';
  ctx.shadowBlur = 2;
  ctx.shadowOffsetY = 1;
  ctx.fillText(fitted(ctx, markBidi(tile.node.name), x1 - x0 - 8), x0 + 4, y0 + 2);
  ctx.restore();
}

// One tile, as it is or 10 % brighter under the pointer.
export function drawTile(ctx: CanvasRenderingContext2D, tile: FileTile, bright: boolean) {
  const { x0, y0, x1, y1 } = tile;
  const fill = tileColor(tile);
  ctx.fillStyle = bright ? scaleColor(fill, 1.1) : fill;
  ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
  ctx.strokeStyle = outline;
  ctx.lineWidth = 1;
  ctx.strokeRect(x0 + 0.5, y0 + 0.5, x1 - x0 - 1, y1 - y0 - 1);
  if (hasLabel(tile)) drawLabel(ctx, tile);
}

// Every tile: fills grouped by colour, one path for all outlines, then labels.
export function drawTiles(ctx: CanvasRenderingContext2D, tiles: readonly FileTile[], width: number, height: number) {
  ctx.clearRect(0, 0, width, height);
  const byColor = new Map<string, FileTile[]>();
  for (const t of tiles) {
    const c = tileColor(t);
    let list = byColor.get(c);
    if (!list) byColor.set(c, (list = []));
    list.push(t);
  }
  for (const [color, list] of byColor) {
    ctx.fillStyle = color;
    for (const t of list) ctx.fillRect(t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0);
  }
  ctx.beginPath();
  for (const t of tiles) ctx.rect(t.x0 + 0.5, t.y0 + 0.5, t.x1 - t.x0 - 1, t.y1 - t.y0 - 1);
  ctx.strokeStyle = outline;
  ctx.lineWidth = 1;
  ctx.stroke();
  for (const t of tiles) if (hasLabel(t)) drawLabel(ctx, t);
}

// The tile under a point of the area, or none between tiles: the tiles
// listed by the cells of a grid they overlap, made at the first look.
const cell = 32;

export class TileIndex {
  private cells: Int32Array[] | null = null;
  private readonly columns: number;
  private readonly rows: number;

  constructor(
    private readonly tiles: readonly FileTile[],
    width: number,
    height: number,
  ) {
    this.columns = Math.max(1, Math.ceil(width / cell));
    this.rows = Math.max(1, Math.ceil(height / cell));
  }

  private build(): Int32Array[] {
    const lists: number[][] = Array.from({ length: this.columns * this.rows }, () => []);
    const last = (v: number, n: number) => Math.min(n - 1, Math.floor((v - 1) / cell));
    this.tiles.forEach((t, i) => {
      const c0 = Math.max(0, Math.floor(t.x0 / cell));
      const r0 = Math.max(0, Math.floor(t.y0 / cell));
      const c1 = last(t.x1, this.columns);
      const r1 = last(t.y1, this.rows);
      for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) lists[r * this.columns + c]!.push(i);
    });
    return lists.map((l) => Int32Array.from(l));
  }

  at(x: number, y: number): FileTile | null {
    const c = Math.floor(x / cell);
    const r = Math.floor(y / cell);
    if (c < 0 || r < 0 || c >= this.columns || r >= this.rows) return null;
    this.cells ??= this.build();
    // In the tiles' order: the first that holds the point.
    for (const i of this.cells[r * this.columns + c]!) {
      const t = this.tiles[i]!;
      if (x >= t.x0 && x < t.x1 && y >= t.y0 && y < t.y1) return t;
    }
    return null;
  }
}

// Images of the map as drawn, by their tiles (which stand for the subtree,
// hidden set and size mode), size and pixel ratio: a map shown again is
// copied, not drawn. The newest few, so that memory stays bounded.
export interface Drawn<I> {
  tiles: readonly FileTile[];
  width: number;
  height: number;
  ratio: number;
  image: I;
}

const sameDrawing = <I>(d: Drawn<I>, tiles: readonly FileTile[], width: number, height: number, ratio: number) =>
  d.tiles === tiles && d.width === width && d.height === height && d.ratio === ratio;

export class DrawnImages<I> {
  private kept: Drawn<I>[] = [];

  constructor(private readonly limit: number) {}

  find(tiles: readonly FileTile[], width: number, height: number, ratio: number): I | null {
    return this.kept.find((d) => sameDrawing(d, tiles, width, height, ratio))?.image ?? null;
  }

  keep(drawn: Drawn<I>): void {
    const { tiles, width, height, ratio } = drawn;
    const others = this.kept.filter((d) => !sameDrawing(d, tiles, width, height, ratio));
    this.kept = [drawn, ...others].slice(0, this.limit);
  }

  // An image that is to be drawn on again is no longer what it was.
  forget(image: I): void {
    this.kept = this.kept.filter((d) => d.image !== image);
  }
}

// The 2 px white outlines of the highlighted tiles (the selected and the
// hovered one), on a canvas of their own over the map, each fading in and out
// over `fadeMs`: only the rectangles of outlines that change are drawn, so a
// move of the pointer repaints no more than those. Outlined tiles are leaves
// of one layout, which never overlap, so clearing one leaves the others.
interface Outline {
  from: number;
  to: number;
  start: number;
  // As last drawn.
  drawn: number;
}

// Quick at first, slowing to the end, as the page's other fades.
const eased = (p: number) => 1 - (1 - p) * (1 - p);

export class TileOutlines {
  private outlines = new Map<FileTile, Outline>();

  constructor(private readonly fadeMs: number) {}

  private opacity(o: Outline, now: number): number {
    const p = this.fadeMs <= 0 ? 1 : Math.min(1, Math.max(0, (now - o.start) / this.fadeMs));
    return p === 1 ? o.to : o.from + (o.to - o.from) * eased(p);
  }

  // The tiles to outline from `now` on; the others fade out.
  want(tiles: ReadonlySet<FileTile>, now: number): void {
    for (const [tile, o] of this.outlines) {
      const to = tiles.has(tile) ? 1 : 0;
      if (o.to !== to) Object.assign(o, { from: this.opacity(o, now), to, start: now });
    }
    for (const tile of tiles) if (!this.outlines.has(tile)) this.outlines.set(tile, { from: 0, to: 1, start: now, drawn: 0 });
  }

  // Every outline forgotten, for a canvas that starts empty.
  reset(): void {
    this.outlines.clear();
  }

  // The outlines as they are at `now`, drawn where they changed; true while
  // one is still fading.
  draw(ctx: CanvasRenderingContext2D, now: number): boolean {
    let fading = false;
    for (const [tile, o] of this.outlines) {
      const opacity = this.opacity(o, now);
      if (opacity !== o.drawn) {
        const { x0, y0, x1, y1 } = tile;
        ctx.clearRect(x0, y0, x1 - x0, y1 - y0);
        if (opacity > 0) {
          ctx.strokeStyle = `rgba(255, 255, 255, ${opacity.toFixed(3)})`;
          ctx.lineWidth = 2;
          ctx.strokeRect(x0 + 1, y0 + 1, x1 - x0 - 2, y1 - y0 - 2);
        }
        o.drawn = opacity;
      }
      if (o.to === 0 && opacity === 0) this.outlines.delete(tile);
      else if (opacity !== o.to) fading = true;
    }
    return fading;
  }

  // The tiles outlined now or fading in.
  shown(): FileTile[] {
    return [...this.outlines].filter(([, o]) => o.to === 1).map(([t]) => t);
  }
}
