// The titles above the tree's columns: a click sorts (the two size titles
// also switch the size mode), a drag on a column's right edge resizes it.
import { ChevronDown, ChevronUp } from 'lucide-react';
import type { PointerEvent as ReactPointerEvent } from 'react';
import { useSizeMode } from '../../shared/hooks/useSizeMode';
import { useScanStore } from '../../shared/stores/scanStore';
import { useSettingsStore } from '../../shared/stores/settingsStore';
import type { SizeMode } from '../../shared/formats/sizes';
import { useColumnWidthsStore } from './columnWidthsStore';
import { treeColumns, type ColumnKey, type TreeColumn } from './columns';

const modeOfColumn: Partial<Record<ColumnKey, SizeMode>> = { size: 'logical', disk: 'disk' };
const tooltips: Partial<Record<ColumnKey, string>> = {
  size: "Each file's full size. Click to sort and draw by this size.",
  disk: 'The space it actually uses on this PC. Click to sort and draw by this size.',
};

export function sortByColumn(column: TreeColumn): void {
  const mode = modeOfColumn[column.key];
  const settings = useSettingsStore.getState();
  const scan = useScanStore.getState();
  if (mode && mode !== settings.sizeMode) {
    settings.setSizeMode(mode);
    if (scan.sortColumn !== 'size') scan.setSort('size');
    return;
  }
  scan.setSort(column.sort);
}

// Every move of the pointer while the button is down sets the width; the
// page shows the resize cursor and selects no text meanwhile.
function startResize(event: ReactPointerEvent, key: ColumnKey) {
  if (event.button !== 0) return;
  event.preventDefault();
  event.stopPropagation();
  const startX = event.clientX;
  const startWidth = useColumnWidthsStore.getState().widths[key];
  const body = document.body.style;
  body.cursor = 'col-resize';
  body.userSelect = 'none';
  const move = (e: PointerEvent) => useColumnWidthsStore.getState().setWidth(key, startWidth + e.clientX - startX);
  const end = () => {
    body.cursor = '';
    body.userSelect = '';
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', end);
    window.removeEventListener('pointercancel', end);
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', end);
  window.addEventListener('pointercancel', end);
}

export function TreeColumnHeader() {
  const widths = useColumnWidthsStore((s) => s.widths);
  const sortColumn = useScanStore((s) => s.sortColumn);
  const sortDirection = useScanStore((s) => s.sortDirection);
  const mode = useSizeMode();

  return (
    <div data-part="tree-header" role="row" className="flex gap-3 px-3 text-xs font-medium text-slate-400">
      {treeColumns.map((column) => {
        const columnMode = modeOfColumn[column.key];
        const arrow = column.sort === sortColumn && (!columnMode || columnMode === mode);
        const Arrow = sortDirection === 'asc' ? ChevronUp : ChevronDown;
        return (
          <div
            key={column.key}
            role="columnheader"
            aria-sort={arrow ? (sortDirection === 'asc' ? 'ascending' : 'descending') : undefined}
            className="relative shrink-0"
            style={{ width: widths[column.key] }}
          >
            <button
              type="button"
              data-column={column.key}
              title={tooltips[column.key]}
              onClick={() => sortByColumn(column)}
              className={`flex w-full min-w-0 items-center gap-1 hover:text-slate-200 ${
                column.align === 'right' ? 'justify-end' : ''
              } ${columnMode === mode ? 'text-blue-300' : ''}`}
            >
              <span className="truncate">{column.label}</span>
              {arrow && <Arrow size={12} className="shrink-0" aria-hidden="true" />}
            </button>
            <div
              data-resize={column.key}
              title="Drag to resize column"
              onPointerDown={(e) => startResize(e, column.key)}
              onClick={(e) => e.stopPropagation()}
              className="group absolute top-1/2 -right-2 z-10 flex h-4 w-3 -translate-y-1/2 cursor-col-resize justify-center"
            >
              <div className="h-full w-px bg-slate-700 group-hover:bg-blue-400" />
            </div>
          </div>
        );
      })}
    </div>
  );
}
