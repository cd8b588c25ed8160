// The content-box size of an element, followed as it changes. The first
// measurement is drawn before the frame it was taken in is painted. With a
// place, an element shown there again starts at the size it last had, so
// that it is drawn once, without a read that forces a layout; a different
// size is corrected before that frame is painted.
import { useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

export interface Size {
  width: number;
  height: number;
}

const none: Size = { width: 0, height: 0 };
const lastSizes = new Map<string, Size>();

export function useElementSize<T extends HTMLElement>(place?: string) {
  const ref = useRef<T>(null);
  const [size, setSize] = useState<Size>(() => (place === undefined ? undefined : lastSizes.get(place)) ?? none);

  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => {
      if (!entry) return;
      const width = Math.round(entry.contentRect.width);
      const height = Math.round(entry.contentRect.height);
      if (place !== undefined) lastSizes.set(place, { width, height });
      flushSync(() => setSize((s) => (s.width === width && s.height === height ? s : { width, height })));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [place]);

  return [ref, size] as const;
}
