// How much of a long list to draw, so that what is on screen comes with the
// answer and the rest after it. A new list (a new `list` value) draws `first`
// items at once, or as many as `kept` says stand drawn unchanged at its head;
// the rest follow `step` a frame, beginning once the frame after the one that
// showed the new list has been painted, so that an input read between two of
// those frames waits little for either; none while `waiting`, as they would
// only draw more of what is about to be replaced.
import { startTransition, useEffect, useLayoutEffect, useRef, useState } from 'react';

export interface InTurnOptions<L> {
  step?: number;
  waiting?: boolean;
  // How many of the list drawn before stand unchanged at the head of this one.
  kept?: (before: L, drawn: number) => number;
}

export function useInTurn<L>(list: L, length: number, first: number, { step = first, waiting = false, kept }: InTurnOptions<L> = {}): number {
  const [drawn, setDrawn] = useState({ list, count: first, more: false });
  const count = drawn.list === list ? drawn.count : Math.max(first, kept ? kept(drawn.list, drawn.count) : 0);
  if (drawn.list !== list) setDrawn({ list, count, more: false });
  const more = drawn.list === list && drawn.more;
  // The inputs as last drawn, for a part whose frame came after they changed.
  const now = useRef({ list, waiting });
  useLayoutEffect(() => {
    now.current = { list, waiting };
  });
  useEffect(() => {
    if (count >= length || waiting) return;
    const grow = () =>
      startTransition(() =>
        setDrawn((d) => (now.current.list === list && !now.current.waiting ? { list, count: count + step, more: true } : d)),
      );
    let frame = requestAnimationFrame(() => {
      frame = more ? 0 : requestAnimationFrame(grow);
      if (more) grow();
    });
    return () => cancelAnimationFrame(frame);
  }, [list, length, count, step, waiting, more]);
  return count;
}
