// Named moments of the page for profiling and the page benchmark: each
// name holds only its latest time, so the buffer never grows.
import { useEffect } from 'react';

export function mark(name: string): void {
  if (typeof performance === 'undefined' || !performance.mark) return;
  performance.clearMarks(name);
  performance.mark(name);
}

// Marked two frames after the component was first drawn: by then it is on
// screen.
export function usePaintedMark(name: string): void {
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => mark(name));
    });
    return () => cancelAnimationFrame(frame);
  }, [name]);
}

// The same, for a moment that begins when this is first rendered.
export function PaintedMark({ name }: { name: string }) {
  usePaintedMark(name);
  return null;
}
