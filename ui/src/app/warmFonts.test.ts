// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { tileLabelFont } from '../shared/ui/canvasFonts';
import { warmFonts } from './warmFonts';

afterEach(() => {
  vi.restoreAllMocks();
});

describe('fonts set up before the result screen', () => {
  it('measures the heat map tile font on a canvas that is in the document, and leaves nothing behind', () => {
    // WebKit keeps the fonts of canvases outside the document apart: a
    // canvas there sets up nothing for the heat map's.
    const measured: { font: string; inDocument: boolean }[] = [];
    function fakeContext(this: HTMLCanvasElement) {
      const ctx = {
        font: '',
        measureText: (text: string) => {
          measured.push({ font: ctx.font, inDocument: this.isConnected });
          return { width: text.length } as TextMetrics;
        },
        fillText() {},
      };
      return ctx;
    }
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
      fakeContext as unknown as typeof HTMLCanvasElement.prototype.getContext,
    );
    const before = document.body.childElementCount;

    warmFonts();

    expect(measured).toContainEqual({ font: tileLabelFont, inDocument: true });
    expect(measured.filter((m) => !m.inDocument)).toEqual([]);
    expect(document.body.childElementCount).toBe(before);
  });
});
