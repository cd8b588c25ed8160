// The folder tree: a header and the virtualised rows of the loaded tree.
// It owns the selection gestures, the keys and the dialogs it opens.
import { observeElementOffset, useVirtualizer, type Range, type Virtualizer } from '@tanstack/react-virtual';
import { FolderX } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent,
} from 'react';
import { mark } from '../../shared/perf';
import { useDeletionQueueStore } from '../../shared/stores/deletionQueueStore';
import { useScanStore } from '../../shared/stores/scanStore';
import { SelectedPaths } from '../../shared/stores/selectedPaths';
import { useSelectionStore } from '../../shared/stores/selectionStore';
import { useSizeMode } from '../../shared/hooks/useSizeMode';
import type { QueueItem } from '../../shared/types';
import { DeleteConfirmDialog } from '../../shared/deletion/DeleteConfirmDialog';
import { useColumnWidthsStore } from './columnWidthsStore';
import { columnGap, indentPerLevel, overscanRows, treeColumns, treeContentWidth, treeRowHeight } from './columns';
import { rowsCover } from './drawnRows';
import { rowToQueueItem, useTreeRows, type TreeRowData } from './rows';
import { TreeColumnHeader } from './TreeColumnHeader';
import { useTreeRowMenu } from './TreeContextMenu';
import { TreeRow } from './TreeRow';
import { treeKeyAction } from './treeKeys';

const notForTyping = new Set(['button', 'checkbox', 'radio', 'range', 'color', 'file', 'image', 'reset', 'submit']);

// Keys typed into a text field belong to it.
export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && !notForTyping.has(target.type);
}

// A dialog or a menu has the keys while it is open.
const keysTakenElsewhere = () => document.querySelector('[aria-modal="true"], [role="menu"]') !== null;

// How long the keys rest before the heat maps follow the current folder:
// holding an arrow key through a large folder asks for no subtree per row.
const keysRestMs = 150;
let follow: ReturnType<typeof setTimeout> | undefined;

// A plain selection, as a click makes it: a folder becomes the heat maps'
// root, at once or (from the keys) once they rest.
function selectOne(rows: readonly TreeRowData[], index: number, fromKeys = false) {
  const { node } = rows[index]!;
  const selection = useSelectionStore.getState();
  clearTimeout(follow);
  selection.select(node.path);
  if (node.kind !== 'folder') return;
  if (!fromKeys) selection.setTreemapRoot(node.path);
  else
    follow = setTimeout(() => {
      if (useSelectionStore.getState().selectedPath === node.path) useSelectionStore.getState().setTreemapRoot(node.path);
    }, keysRestMs);
}

function toggleFolder(path: string) {
  const scan = useScanStore.getState();
  if (scan.expanded.has(path)) scan.setExpanded(path, false);
  else void scan.expandFolder(path);
}

const rowHeight = () => treeRowHeight;
const initialRect = () => ({ width: window.innerWidth, height: window.innerHeight });

// Rows are keyed by a slot that a row leaving the view hands on to the one
// coming in, so scrolling changes the texts of existing elements instead of
// building new ones: creating and styling elements is what a frame of a fast
// scroll spends most on. The rows drawn are always as many as the slots (the
// rows an area of this height can show, plus the overscan either side), a
// run of consecutive indices that, modulo that count, uses every slot once:
// a run moved on by some rows frees exactly the slots the rows coming in
// take, and no element is made or dropped while the area keeps its height.
const slotsFor = (height: number) => Math.ceil(height / treeRowHeight) + 1 + 2 * overscanRows;

function slotRange(slots: number, range: Range): number[] {
  const n = Math.min(range.count, slots);
  const start = Math.min(Math.max(0, range.startIndex - range.overscan), range.count - n);
  return Array.from({ length: n }, (_, i) => start + i);
}

type Drawn = { first: number; last: number };

// What a spare row holds: a file's row, the shape most rows of an opened
// folder take.
const spareRow: TreeRowData = {
  node: {
    kind: 'file',
    name: '',
    path: '',
    size: 0,
    extension: null,
    category: 'other',
    modified: null,
    accessed: null,
    created: null,
    isHidden: false,
    isSystem: false,
    isReadonly: false,
    allocatedSize: 0,
    cloudOnly: false,
  },
  depth: 1,
  parentSize: 0,
};
// Above the first row, where the area never scrolls: styled and laid out,
// out of sight and out of reach, and nothing about it changes but its top
// and texts when it takes a row.
const spareStyle: CSSProperties = { top: -2 * treeRowHeight };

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

export function FolderTreeList() {
  const rows = useTreeRows();
  // The tree the rows were made from.
  const root = useScanStore((s) => s.result?.root ?? null);
  const widths = useColumnWidthsStore((s) => s.widths);
  const expanded = useScanStore((s) => s.expanded);
  const selectedPaths = useSelectionStore((s) => s.selectedPaths);
  const selectedPath = useSelectionStore((s) => s.selectedPath);
  const staged = useDeletionQueueStore((s) => s.staged);
  const sizeMode = useSizeMode();
  const [deleting, setDeleting] = useState<QueueItem[] | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef(rows);
  const rootRef = useRef(root);
  const lastScrolled = useRef<string | null>(null);
  const rowMenu = useTreeRowMenu(rowsRef, setDeleting, scrollRef);
  const openMenu = rowMenu.open;
  const current = useMemo(() => (selectedPath === null ? -1 : rows.findIndex((r) => r.node.path === selectedPath)), [rows, selectedPath]);
  const contentWidth = treeContentWidth(widths);
  const columnStyle = useMemo(() => {
    const vars: Record<string, string> = { width: `${contentWidth}px`, minWidth: '100%' };
    for (const { key } of treeColumns) vars[`--tree-w-${key}`] = `${widths[key]}px`;
    return vars;
  }, [widths, contentWidth]);

  useLayoutEffect(() => {
    rowsRef.current = rows;
    rootRef.current = root;
  }, [rows, root]);

  // The area's height as the virtualiser measured it (the window's before).
  const measured = useRef<{ scrollRect: { height: number } | null } | null>(null);
  const areaHeight = () => measured.current?.scrollRect?.height ?? window.innerHeight;
  const rangeExtractor = useCallback((range: Range) => slotRange(slotsFor(areaHeight()), range), []);
  const drawn = useRef<Drawn>({ first: 0, last: -1 });
  const observeOffset = useMemo(() => observeOffsetAfterFrame(drawn), []);
  // The page is not built with the React compiler, which this warns about.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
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
  const [spares, setSpares] = useState(false);
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setSpares(true));
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  // For the benchmark: the rows of each new list on screen.
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => mark('quillvane:tree-rows-painted'));
    });
    return () => cancelAnimationFrame(frame);
  }, [rows]);

  // The selected row into view once it is listed, with the least movement,
  // and never the same path twice in a row.
  useEffect(() => {
    if (!selectedPath || selectedPath === lastScrolled.current || current < 0) return;
    lastScrolled.current = selectedPath;
    virtualizer.scrollToIndex(current, { align: 'auto' });
  }, [selectedPath, current, virtualizer]);

  // The keys go to the row area, so the open button gives its focus back.
  const onToggle = useCallback((path: string) => {
    scrollRef.current?.focus({ preventScroll: true });
    toggleFolder(path);
  }, []);

  const onSelect = useCallback((event: MouseEvent, path: string) => {
    const selection = useSelectionStore.getState();
    const list = rowsRef.current;
    if (event.shiftKey && selection.anchorPath !== null) {
      const from = list.findIndex((r) => r.node.path === selection.anchorPath);
      const to = list.findIndex((r) => r.node.path === path);
      if (from >= 0 && to >= 0) {
        const [a, b] = from <= to ? [from, to] : [to, from];
        selection.selectRange(SelectedPaths.range(list, a, b), path, rootRef.current);
        return;
      }
    }
    if (event.ctrlKey || event.metaKey) {
      selection.toggleSelect(path);
      return;
    }
    const index = list.findIndex((r) => r.node.path === path);
    if (index >= 0) selectOne(list, index);
    else selection.select(path);
  }, []);

  // The row menu opens here with the row and the selection count.
  const onContextMenu = useCallback((event: MouseEvent, row: TreeRowData) => {
    event.preventDefault();
    const selection = useSelectionStore.getState();
    if (!selection.selectedPaths.has(row.node.path)) selection.select(row.node.path);
    openMenu(event, row);
  }, [openMenu]);

  // The row menu from the keyboard, below the row's name, the row scrolled
  // into view first.
  const openMenuAtRow = useCallback(
    (index: number) => {
      const area = scrollRef.current;
      const row = rowsRef.current[index];
      if (!area || !row) return;
      virtualizer.scrollToIndex(index, { align: 'auto' });
      const box = area.getBoundingClientRect();
      const top = box.top + index * treeRowHeight - area.scrollTop;
      const left = box.left + columnGap + row.depth * indentPerLevel - area.scrollLeft;
      openMenu(
        {
          clientX: Math.min(Math.max(left, box.left), box.left + box.width / 2),
          clientY: Math.min(Math.max(top + treeRowHeight, box.top), box.bottom),
        },
        row,
      );
    },
    [virtualizer, openMenu],
  );

  // The tree's keys while the row area has the focus (treeKeys.ts).
  const onKeyDown = useCallback(
    (event: ReactKeyboardEvent<HTMLDivElement>) => {
      if (event.defaultPrevented || isTextEntry(event.target) || keysTakenElsewhere()) return;
      const list = rowsRef.current;
      const selection = useSelectionStore.getState();
      const indexOf = (path: string | null) => (path === null ? -1 : list.findIndex((r) => r.node.path === path));
      const area = scrollRef.current;
      const action = treeKeyAction(event, {
        rows: list,
        current: indexOf(selection.selectedPath),
        anchor: indexOf(selection.anchorPath),
        expanded: useScanStore.getState().expanded,
        pageRows: area ? Math.floor(area.clientHeight / treeRowHeight) : 1,
      });
      if (!action) return;
      event.preventDefault();
      // Into view even when the row stays the current one (Home on the
      // first row after a scroll away).
      const reveal = (index: number) => {
        lastScrolled.current = list[index]!.node.path;
        virtualizer.scrollToIndex(index, { align: 'auto' });
      };
      switch (action.kind) {
        case 'select':
          selectOne(list, action.index, true);
          reveal(action.index);
          break;
        case 'range': {
          const [a, b] = action.from <= action.to ? [action.from, action.to] : [action.to, action.from];
          selection.selectRange(SelectedPaths.range(list, a, b), list[action.to]!.node.path, rootRef.current);
          reveal(action.to);
          break;
        }
        case 'open':
        case 'close':
          toggleFolder(list[action.index]!.node.path);
          break;
        case 'menu':
          openMenuAtRow(action.index);
          break;
        case 'none':
          break;
      }
    },
    [openMenuAtRow, virtualizer],
  );

  // The Delete key anywhere on the page, unless it goes to a text field or
  // a dialog is open: the selected rows that are listed, in list order.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Delete' || event.defaultPrevented || isTextEntry(event.target)) return;
      if (document.querySelector('[aria-modal="true"]')) return;
      const { selectedPaths: chosen } = useSelectionStore.getState();
      if (chosen.size === 0) return;
      const list = rowsRef.current;
      const items = list.filter((_, i) => chosen.hasRow(list, i)).map(rowToQueueItem);
      if (items.length === 0) return;
      event.preventDefault();
      setDeleting(items);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // The rows stand in the order of their slots, never moved: a moved
  // element is styled and laid out anew. Each is placed by its top, not a
  // transform: the 95th percentile of a 20-row fling's frames came at 1.7
  // times the area's bare repaint against 2.1 to 3.1 in the window.
  const slots = slotsFor(areaHeight());
  const virtualItems = [...drawnItems].sort((a, b) => (a.index % slots) - (b.index % slots));

  const onScroll = () => {
    const left = scrollRef.current?.scrollLeft ?? 0;
    if (headerRef.current) headerRef.current.style.transform = `translateX(${-left}px)`;
  };

  return (
    <div data-view="tree" className="flex min-h-0 flex-1 flex-col">
      <div className="shrink-0 overflow-hidden border-b border-slate-800 bg-slate-900/80 py-2">
        <div ref={headerRef} style={{ width: contentWidth, minWidth: '100%' }}>
          <TreeColumnHeader />
        </div>
      </div>
      <div
        ref={scrollRef}
        data-part="tree-rows"
        data-mode={sizeMode}
        data-current-row={current < 0 ? 'none' : 'listed'}
        tabIndex={0}
        onScroll={onScroll}
        onKeyDown={onKeyDown}
        className="tree-rows relative min-h-0 flex-1 overflow-auto"
      >
        {rows.length === 0 ? (
          <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 text-sm text-slate-600">
            <FolderX size={32} aria-hidden="true" />
            No items match the current filter.
          </div>
        ) : (
          <div role="rowgroup" className="relative" style={{ ...columnStyle, height: virtualizer.getTotalSize() } as CSSProperties}>
            {virtualItems.map((item) => {
              const row = rows[item.index]!;
              const path = row.node.path;
              return (
                <TreeRow
                  key={item.index % slots}
                  row={row}
                  style={{ top: item.start }}
                  selected={selectedPaths.hasRow(rows, item.index)}
                  current={item.index === current}
                  staged={staged.has(path)}
                  expanded={row.node.kind === 'folder' && expanded.has(path)}
                  onToggle={onToggle}
                  onSelect={onSelect}
                  onContextMenu={onContextMenu}
                />
              );
            })}
            {spares &&
              Array.from({ length: Math.max(0, slots - virtualItems.length) }, (_, i) => (
                <TreeRow
                  key={virtualItems.length + i}
                  row={spareRow}
                  spare
                  style={spareStyle}
                  selected={false}
                  current={false}
                  staged={false}
                  expanded={false}
                  onToggle={onToggle}
                  onSelect={onSelect}
                  onContextMenu={onContextMenu}
                />
              ))}
          </div>
        )}
      </div>
      {rowMenu.dialogs}
      {deleting && <DeleteConfirmDialog items={deleting} onClose={() => setDeleting(null)} />}
    </div>
  );
}
