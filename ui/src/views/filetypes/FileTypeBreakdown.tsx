// "By file type": the visible categories as a donut and a legend; a click
// filters the tree to the category or clears the filter.
import { useCallback, useState } from 'react';
import { categoryLabels } from '../../shared/formats/categories';
import { formatBytes, formatPercent } from '../../shared/formats/numbers';
import { useAfterPaint } from '../../shared/hooks/useAfterPaint';
import { useSizeMode } from '../../shared/hooks/useSizeMode';
import { useHiddenFileTypesStore } from '../../shared/stores/hiddenFileTypesStore';
import { useScanStore } from '../../shared/stores/scanStore';
import type { FileCategory } from '../../shared/types';
import { lazyView } from '../../shared/ui/lazyView';
import { HideItemMenu } from '../../shared/ui/HideItemMenu';
import { breakdownRows } from './categories';
import { HiddenTypesBar } from './HiddenTypesBar';

interface Menu {
  category: FileCategory;
  x: number;
  y: number;
}

const none: never[] = [];

// Its box keeps the donut's place until the chart's code is in.
const donut = lazyView(() => import('./Donut').then((m) => m.Donut));
export const preloadDonut = donut.preload;

export function FileTypeBreakdown() {
  const totals = useScanStore((s) => s.result?.categoryTotals ?? none);
  const filter = useScanStore((s) => s.categoryFilter);
  const hidden = useHiddenFileTypesStore((s) => s.hidden);
  const hide = useHiddenFileTypesStore((s) => s.hide);
  const sizeMode = useSizeMode();
  const [menu, setMenu] = useState<Menu | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  // The chart's sectors grow in only after a delay of their own, so the
  // donut joins after the screen's first drawing.
  const donutShown = useAfterPaint();

  if (totals.length === 0) return null;
  const { rows, total } = breakdownRows(totals, hidden, sizeMode);
  const toggle = (category: FileCategory) => useScanStore.getState().setCategoryFilter(filter === category ? null : category);

  return (
    <div data-view="file-type-breakdown" className="flex flex-col gap-3 p-3">
      <div className="text-xs font-semibold tracking-wide text-slate-500 uppercase">By file type</div>
      <HiddenTypesBar totals={totals} />
      <div className="mx-auto size-36" data-part="donut">
        {donutShown && <donut.View rows={rows} filter={filter} onPick={toggle} />}
      </div>
      <div data-part="legend" className="flex flex-col">
        {rows.map((row) => (
          <button
            key={row.category}
            type="button"
            data-category={row.category}
            aria-pressed={filter === row.category}
            title={`${row.name}: right-click to hide`}
            onClick={() => toggle(row.category)}
            onContextMenu={(e) => {
              e.preventDefault();
              setMenu({ category: row.category, x: e.clientX, y: e.clientY });
            }}
            className={`flex w-full items-center gap-2 rounded px-1.5 py-1 text-left text-xs hover:bg-slate-800/60 ${
              filter === row.category ? 'bg-slate-800' : ''
            } ${filter !== null && filter !== row.category ? 'opacity-50' : ''}`}
          >
            <span className="size-2.5 shrink-0 rounded" style={{ backgroundColor: row.color }} />
            <span className="min-w-0 flex-1 truncate text-slate-300">{row.name}</span>
            <span className="text-slate-500">{formatPercent(row.value / total, 0)}</span>
            <span className="w-16 shrink-0 text-right font-mono text-slate-300">{formatBytes(row.value)}</span>
          </button>
        ))}
      </div>
      {filter !== null && (
        <button
          type="button"
          onClick={() => useScanStore.getState().setCategoryFilter(null)}
          className="self-start text-xs text-blue-400 hover:underline"
        >
          Clear filter
        </button>
      )}
      {menu && (
        <HideItemMenu
          x={menu.x}
          y={menu.y}
          name={categoryLabels[menu.category]}
          onHide={() => hide(menu.category)}
          onClose={closeMenu}
        />
      )}
    </div>
  );
}
