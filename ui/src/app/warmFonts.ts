// WebKitGTK sets up a font at each size, weight and set of features the
// first time text uses it, 12 to 20 ms each, and the result screen uses
// several that the picker does not. Laying out a line in each, out of
// sight, while the picker is shown, sets them up ahead of the result
// screen's first drawing. The classes are the result screen's own.
const samples = [
  'tree-row',
  'tree-row tree-pct',
  'tree-row tree-size',
  'text-xs font-medium',
  'text-xs font-semibold',
  'text-xs font-semibold tracking-wide uppercase',
  'text-xs font-mono',
  'text-sm font-semibold',
];

export function warmFonts(): void {
  const host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  host.style.cssText = 'position:fixed;left:-10000px;top:0;width:400px;visibility:hidden;pointer-events:none';
  for (const className of samples) {
    const line = document.createElement('div');
    line.className = className;
    line.style.position = 'static';
    line.textContent = 'Documents 1,024.5 MB 42% Jan 05, 2024, 10:22 · …';
    host.append(line);
  }
  document.body.append(host);
  void host.offsetWidth;
  host.remove();
}
