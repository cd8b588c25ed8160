// Shades of the page's tile colours: brightening as the colour library does
// it (each channel times (1/0.7)^k, rounded, capped), and the overview heat
// map's ramp from dark blue to cyan.

type Rgb = readonly [number, number, number];

export function hexToRgb(hex: string): Rgb {
  const n = parseInt(hex.slice(1, 7), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

const channel = (v: number) => Math.min(255, Math.max(0, Math.round(v)));

export function rgbToHex(rgb: Rgb): string {
  return `#${rgb.map((v) => channel(v).toString(16).padStart(2, '0')).join('')}`;
}

// Each channel times `factor`, rounded (halves up) and capped at 255.
export const scaleColor = (hex: string, factor: number) => rgbToHex(hexToRgb(hex).map((v) => v * factor) as unknown as Rgb);

export const brighter = (hex: string, k = 1) => scaleColor(hex, (1 / 0.7) ** k);

const rampLow = hexToRgb('#24405c');
const rampHigh = hexToRgb('#22d3ee');

export interface TileShades {
  base: string;
  bright: string;
}

// t is the tile's share of the largest one; the square root spreads the
// small ones apart.
export function overviewTileColors(t: number): TileShades {
  const s = Math.sqrt(Math.min(1, Math.max(0, Number.isFinite(t) ? t : 0)));
  const base = rgbToHex(rampLow.map((low, i) => low + (rampHigh[i]! - low) * s) as unknown as Rgb);
  return { base, bright: brighter(base, 0.5) };
}

// The 135-degree fill of a tile from its brightened shade to its own.
export const tileGradient = (bright: string, base: string) => `linear-gradient(135deg, ${bright}, ${base})`;
