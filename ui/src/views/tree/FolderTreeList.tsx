// The folder tree: a header and the virtualised rows of the loaded tree
// (useSlotVirtualizer). It owns the selection gestures (selection.ts), the
// tree's keys (treeKeys.ts) and the menus and dialogs it opens; the Delete
// key reaches it through the page's key map.
import { FolderX } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent,
} from 'react';
import { useDeleteDialog } from '../../shared/deletion/DeleteDialogHost';
import { mark } from '../../shared/perf';
import { useDeletionQueueStore } from '../../shared/stores/deletionQueueStore';
import { useScanStore } from '../../shared/stores/scanStore';
import { SelectedPaths } from '../../shared/stores/selectedPaths';
import { useSelectionStore } from '../../shared/stores/selectionStore';
import { useSizeMode } from '../../shared/hooks/useSizeMode';
import { isTextEntry, usePageAction } from '../../shared/ui/pageKeys';
import { useColumnWidthsStore } from './columnWidthsStore';
import { columnGap, indentPerLevel, treeColumns, treeContentWidth, treeRowHeight } from './columns';
import { rowToQueueItem, useTreeRows, type TreeRowData } from './rows';
import { clickStep, keyStep, type SelectionStep } from './selection';
import { TreeColumnHeader } from './TreeColumnHeader';
import { useTreeRowMenu } from './TreeContextMenu';
import { TreeRow } from './TreeRow';
import { treeKeyAction } from './treeKeys';
import { useSlotVirtualizer } from './useSlotVirtualizer';

// A dialog or a menu has the keys while it is open.
const keysTakenElsewhere = () => document.querySelector('[aria-modal="true"], [role="menu"]') !== null;

// How long the keys rest before the heat maps follow the current folder.
const keysRestMs = 150;

function toggleFolder(path: string) {
  const scan = useScanStore.getState();
  if (scan.expanded.has(path)) scan.setExpanded(path, false);
  else void scan.expandFolder(path);
}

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
  const openDeleteDialog = useDeleteDialog();
  const scrollRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef(rows);
  const rootRef = useRef(root);
  const lastScrolled = useRef<string | null>(null);
  const follow = useRef<ReturnType<typeof setTimeout>>(undefined);
  const rowMenu = useTreeRowMenu(rowsRef, openDeleteDialog, scrollRef);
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

  const { virtualizer, items: virtualItems, slots, spares } = useSlotVirtualizer(rows.length, scrollRef);

  // A pending follow of the keys is this list's own, and goes with it.
  useEffect(() => () => clearTimeout(follow.current), []);

  const applyStep = useCallback((step: SelectionStep) => {
    const selection = useSelectionStore.getState();
    if (step.kind === 'range') {
      selection.selectRange(SelectedPaths.range(rowsRef.current, step.first, step.last), step.current, rootRef.current);
      return;
    }
    if (step.kind === 'toggle') {
      selection.toggleSelect(step.path);
      return;
    }
    const { path } = step;
    clearTimeout(follow.current);
    selection.select(path);
    if (step.root === 'now') selection.setTreemapRoot(path);
    else if (step.root === 'rested')
      follow.current = setTimeout(() => {
        if (useSelectionStore.getState().selectedPath === path) useSelectionStore.getState().setTreemapRoot(path);
      }, keysRestMs);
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

  const onSelect = useCallback(
    (event: MouseEvent, path: string) => applyStep(clickStep(rowsRef.current, path, event, useSelectionStore.getState().anchorPath)),
    [applyStep],
  );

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
        case 'range':
          applyStep(keyStep(list, action));
          reveal(action.kind === 'select' ? action.index : action.to);
          break;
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
    [applyStep, openMenuAtRow, virtualizer],
  );

  // The Delete key of the page's key map: the selected rows that are
  // listed, in list order.
  usePageAction('delete-selection', () => {
    const { selectedPaths: chosen } = useSelectionStore.getState();
    if (chosen.size === 0) return false;
    const list = rowsRef.current;
    const items = list.filter((_, i) => chosen.hasRow(list, i)).map(rowToQueueItem);
    if (items.length === 0) return false;
    openDeleteDialog(items);
    return true;
  });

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
            {/* Each row is placed by its top, not a transform: the 95th
                percentile of a 20-row fling's frames came at 1.7 times the
                area's bare repaint against 2.1 to 3.1 in the window. */}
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
            {Array.from({ length: spares }, (_, i) => (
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
    </div>
  );
}
