// WebKitGTK sets up a font at each size, weight and set of features the
// first time text uses it, 12 to 20 ms each, and the result screen uses
// several that the picker does not. Laying out a line in each, out of
// sight, while the picker is shown, sets them up ahead of the result
// screen's first drawing. The classes are the result screen's own. The
// files heat map names its tiles on a canvas, in a font no class uses: its
// first drawing waited 30 to 40 ms for it.
import { tileLabelFont } from '../shared/ui/canvasFonts';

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

const sample = 'Documents 1,024.5 MB 42% Jan 05, 2024, 10:22 · …';

export function warmFonts(): void {
  const host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  host.style.cssText = 'position:fixed;left:-10000px;top:0;width:400px;visibility:hidden;pointer-events:none';
  for (const className of samples) {
    const line = document.createElement('div');
    line.className = className;
    line.style.position = 'static';
    line.textContent = sample;
    host.append(line);
  }
  // A canvas outside the document sets up fonts of its own, apart from
  // those of the canvases in it.
  const canvas = document.createElement('canvas');
  host.append(canvas);
  document.body.append(host);
  void host.offsetWidth;
  const ctx = canvas.getContext('2d');
  if (ctx) {
    ctx.font = tileLabelFont;
    ctx.measureText(sample);
    ctx.fillText(sample, 0, 10);
  }
  host.remove();
}
