// The bar across the top: the product mark, and while a scan result is
// shown, the drive group, the actions on the selection, the size switch,
// the export menu and the heat-map toggle; always, the assistant button and
// the search fields.
import { HardDrive } from 'lucide-react';
import { useScanStore } from '../../shared/stores/scanStore';
import { AssistantButton } from '../assistant/AssistantButton';
import { SearchBox } from '../search/SearchBox';
import { TypeFilterInput } from '../search/TypeFilterInput';
import { DriveGroup } from './DriveGroup';
import { ExportMenu } from './ExportMenu';
import { HeatmapToggle } from './HeatmapToggle';
import { SelectionActions } from './SelectionActions';
import { SizeSwitch } from './SizeSwitch';

export function Toolbar() {
  const hasResult = useScanStore((s) => s.result !== null);

  return (
    // One height whatever the bar holds: controls that come and go never move the page.
    <header
      data-view="toolbar"
      className="@container flex h-11 shrink-0 items-center justify-between gap-3 border-b border-slate-800 bg-slate-900 px-3 py-2"
    >
      <div data-part="left" className="flex shrink-0 items-center gap-3">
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
      <div data-part="right" className="flex min-w-0 items-center gap-2">
        <AssistantButton />
        {hasResult && <SizeSwitch />}
        <ExportMenu />
        {hasResult && <HeatmapToggle />}
        <SearchBox />
        <TypeFilterInput />
      </div>
    </header>
  );
}
