// Sizes, shares, durations and counts as every view shows them.

// Moves the decimal point by text, so that 0.145 shifted by 2 is exactly 14.5.
function shift(value: number, places: number): number {
  const [mantissa, exponent = '0'] = String(value).split('e');
  return Number(`${mantissa}e${Number(exponent) + places}`);
}

// Nearest at the last decimal; an exact half rounds up.
export function roundHalfUp(value: number, decimals: number): number {
  return shift(Math.round(shift(value, decimals)), -decimals);
}

function fixed(value: number, decimals: number): string {
  return roundHalfUp(value, decimals).toFixed(decimals);
}

const byteUnits = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'] as const;

// Powers of 1024; the unit is chosen before rounding, so 1,048,575 bytes
// read 1024.0 KB.
export function formatBytes(bytes: number, decimals = 1): string {
  if (bytes === 0) return '0 B';
  if (!(bytes > 0) || !Number.isFinite(bytes)) return '-';
  let unit = 0;
  while (unit < byteUnits.length - 1 && bytes >= 1024 ** (unit + 1)) unit += 1;
  const value = bytes / 1024 ** unit;
  return `${fixed(value, unit === 0 ? 0 : decimals)} ${byteUnits[unit]}`;
}

// A fraction (1 = 100 %) as a percent text, without an upper clamp.
export function formatPercent(fraction: number, decimals = 1): string {
  if (!Number.isFinite(fraction)) return '0%';
  return `${roundHalfUp(shift(fraction, 2), decimals).toFixed(decimals)}%`;
}

export function formatDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)}ms`;
  const total = Math.floor(ms / 1000);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const parts: string[] = [];
  if (hours > 0) parts.push(`${hours}h`);
  if (minutes > 0) parts.push(`${minutes}m`);
  parts.push(`${seconds}s`);
  return parts.join(' ');
}

let countFormat: Intl.NumberFormat | undefined;

// A count grouped by the user's locale.
export function formatCount(n: number): string {
  countFormat ??= new Intl.NumberFormat();
  return countFormat.format(n);
}
