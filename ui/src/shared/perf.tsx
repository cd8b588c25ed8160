// Named moments of the page for profiling and the page benchmark: each
// name holds only its latest time, so the buffer never grows.
import { useEffect, useLayoutEffect, useRef } from 'react';

export function mark(name: string): void {
  if (typeof performance === 'undefined' || !performance.mark) return;
  performance.clearMarks(name);
  performance.mark(name);
}

// A running count under a name, kept as the detail of its one mark: how
// many queue mirrors were sent, how many progress events arrived. `by`: a
// caller counting thousands of things marks them in one go.
const counts = new Map<string, number>();
export function countMark(name: string, by = 1): void {
  if (typeof performance === 'undefined' || !performance.mark || by === 0) return;
  const n = (counts.get(name) ?? 0) + by;
  counts.set(name, n);
  performance.clearMarks(name);
  performance.mark(name, { detail: n });
}

// Marked two frames after the component was first drawn: by then it is on
// screen. `then` runs after the mark.
export function usePaintedMark(name: string, then?: () => void): void {
  const after = useRef(then);
  useLayoutEffect(() => {
    after.current = then;
  });
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        mark(name);
        after.current?.();
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [name]);
}

// The same, for a moment that begins when this is first rendered.
export function PaintedMark({ name, then }: { name: string; then?: () => void }) {
  usePaintedMark(name, then);
  return null;
}
