// The tree's virtualiser. Rows are keyed by a slot that a row leaving the
// view hands on to the one coming in, so scrolling changes the texts of
// existing elements instead of building new ones: creating and styling
// elements is what a frame of a fast scroll spends most on. The rows drawn
// are always as many as the slots (the rows an area of this height can show,
// plus the overscan either side), a run of consecutive indices that, modulo
// that count, uses every slot once: a run moved on by some rows frees exactly
// the slots the rows coming in take, and no element is made or dropped while
// the area keeps its height.
import { observeElementOffset, useVirtualizer, type Range, type VirtualItem, type Virtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { overscanRows, treeRowHeight } from './columns';
import { rowsCover } from './drawnRows';

const slotsFor = (height: number) => Math.ceil(height / treeRowHeight) + 1 + 2 * overscanRows;

function slotRange(slots: number, range: Range): number[] {
  const n = Math.min(range.count, slots);
  const start = Math.min(Math.max(0, range.startIndex - range.overscan), range.count - n);
  return Array.from({ length: n }, (_, i) => start + i);
}

type Drawn = { first: number; last: number };

// The scroll offset reaches the virtualiser in a task of its own after the
// frame while the rows drawn still cover the area: the frame then only
// paints, and the rows coming in are drawn and laid out while the window
// takes the frame, not before it. A scroll past the rows drawn (a jump of
// the thumb) is followed at once, so no frame shows the area without rows.
function observeOffsetAfterFrame(drawn: { current: Drawn }) {
  return (instance: Virtualizer<HTMLDivElement, Element>, report: (offset: number, isScrolling: boolean) => void) => {
    const channel = new MessageChannel();
    let pending = false;
    channel.port1.onmessage = () => {
      pending = false;
      const area = instance.scrollElement;
      if (!area) return;
      report(area.scrollTop, true);
      // Laid out now too, in the same pause.
      void area.scrollHeight;
    };
    const stop = observeElementOffset(instance, (offset, isScrolling) => {
      const height = instance.scrollRect?.height ?? 0;
      // A frame came before the task: the rows are a step behind already.
      if (pending || !isScrolling || !rowsCover(drawn.current.first, drawn.current.last, offset, height, instance.options.count)) {
        report(offset, isScrolling);
        return;
      }
      pending = true;
      channel.port2.postMessage(null);
    });
    return () => {
      stop?.();
      channel.port1.close();
    };
  };
}

const rowHeight = () => treeRowHeight;
const initialRect = () => ({ width: window.innerWidth, height: window.innerHeight });

export interface SlotVirtualizer {
  virtualizer: Virtualizer<HTMLDivElement, Element>;
  // The rows to draw, in the order of their slots; a row's key is `index % slots`.
  items: VirtualItem[];
  slots: number;
  // The slots no row takes, to be filled with spare rows out of sight: none
  // until the first list is on screen.
  spares: number;
}

export function useSlotVirtualizer(count: number, scrollRef: RefObject<HTMLDivElement | null>): SlotVirtualizer {
  // The area's height as the virtualiser measured it (the window's before).
  const measured = useRef<{ scrollRect: { height: number } | null } | null>(null);
  const areaHeight = () => measured.current?.scrollRect?.height ?? window.innerHeight;
  const rangeExtractor = useCallback((range: Range) => slotRange(slotsFor(areaHeight()), range), []);
  const drawn = useRef<Drawn>({ first: 0, last: -1 });
  const observeOffset = useMemo(() => observeOffsetAfterFrame(drawn), []);
  // The page is not built with the React compiler, which this warns about.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scrollRef.current,
    estimateSize: rowHeight,
    overscan: overscanRows,
    rangeExtractor,
    observeElementOffset: observeOffset,
    // Rows in the first drawing already, before the area has been measured.
    initialRect: initialRect(),
  });
  measured.current = virtualizer;
  const drawnItems = virtualizer.getVirtualItems();
  useLayoutEffect(() => {
    drawn.current = drawnItems.length === 0 ? { first: 0, last: -1 } : { first: drawnItems[0]!.index, last: drawnItems.at(-1)!.index };
  });

  // The slots a short list leaves empty hold spare rows out of sight, made
  // once the first list is on screen: a folder opened then fills them by
  // changing their tops and texts, where making and styling some forty rows
  // for the first time took 15 to 25 ms of the opening.
  const [sparesShown, setSparesShown] = useState(false);
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setSparesShown(true));
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  // The rows stand in the order of their slots, never moved: a moved
  // element is styled and laid out anew.
  const slots = slotsFor(areaHeight());
  const items = [...drawnItems].sort((a, b) => (a.index % slots) - (b.index % slots));
  return { virtualizer, items, slots, spares: sparesShown ? Math.max(0, slots - items.length) : 0 };
}
