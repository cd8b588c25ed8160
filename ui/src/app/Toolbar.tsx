// The bar across the top: the product mark, and while a scan result is
// shown, the drive group, the actions on the selection, the size switch,
// the export menu and the heat-map toggle; always, the assistant button and
// the search fields.
import { HardDrive } from 'lucide-react';
import { useScanStore } from '../shared/stores/scanStore';
import { AssistantButton } from '../views/assistant/AssistantButton';
import { SearchBox } from '../views/search/SearchBox';
import { TypeFilterInput } from '../views/search/TypeFilterInput';
import { DriveGroup } from '../views/toolbar/DriveGroup';
import { ExportMenu } from '../views/toolbar/ExportMenu';
import { HeatmapToggle } from '../views/toolbar/HeatmapToggle';
import { SelectionActions } from '../views/toolbar/SelectionActions';
import { SizeSwitch } from '../views/toolbar/SizeSwitch';

export function Toolbar() {
  const hasResult = useScanStore((s) => s.result !== null);

  return (
    // One row's height whatever controls come and go; only the type filter's
    // wrapped lines, or the two fields moved below the other controls where
    // even their narrowest widths do not fit beside them, make it taller, the
    // page below moving down with them.
    <header
      data-view="toolbar"
      className="@container flex min-h-11 shrink-0 items-start justify-between gap-3 border-b border-slate-800 bg-slate-900 px-3 py-2"
    >
      <div data-part="left" className="flex min-h-7 shrink-0 items-center gap-3">
        <div className="flex items-center gap-2">
          <div className="flex size-7 items-center justify-center rounded-lg bg-linear-to-br from-blue-500 to-indigo-600">
            <HardDrive size={16} className="text-white" aria-hidden="true" />
          </div>
          <span className="text-sm font-semibold text-slate-100">Quillvane</span>
        </div>
        {hasResult && (
          <>
            <DriveGroup />
            <SelectionActions />
          </>
        )}
      </div>
      <div data-part="right" className="flex min-h-7 min-w-0 flex-1 flex-wrap items-start justify-end gap-2">
        <AssistantButton />
        {hasResult && <SizeSwitch />}
        <ExportMenu />
        {hasResult && <HeatmapToggle />}
        {hasResult && (
          // Both fields narrow alike down to 112 px each; the pair breaks onto
          // a line of its own only when those do not fit beside the rest.
          <div data-part="search-fields" className="flex max-w-max min-w-[232px] flex-[1_1_232px] items-start gap-2">
            <SearchBox />
            <TypeFilterInput />
          </div>
        )}
      </div>
    </header>
  );
}
