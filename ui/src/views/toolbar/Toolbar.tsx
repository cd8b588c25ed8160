// The bar across the top: the product mark, and while a scan result is
// shown, the way back to the drives, the drive's letter and a rescan.
import { ChevronLeft, HardDrive, RefreshCw } from 'lucide-react';
import { useScanRunner } from '../../shared/hooks/useScanRunner';
import { useScanStore } from '../../shared/stores/scanStore';
import { ExportMenu } from './ExportMenu';
import { SizeSwitch } from './SizeSwitch';

const groupButton =
  'flex items-center gap-1.5 rounded-md border border-slate-700 px-2.5 py-1 text-xs text-slate-300 enabled:hover:bg-slate-800';

export function Toolbar() {
  const hasResult = useScanStore((s) => s.result !== null);
  const selectedDrive = useScanStore((s) => s.selectedDrive);
  const scanning = useScanStore((s) => s.phase === 'scanning');
  const reset = useScanStore((s) => s.reset);
  const { start } = useScanRunner();

  return (
    // One height whatever the bar holds: controls that come and go never move the page.
    <header
      data-view="toolbar"
      className="flex h-11 shrink-0 items-center justify-between gap-3 border-b border-slate-800 bg-slate-900 px-3 py-2"
    >
      <div data-part="left" className="flex min-w-0 items-center gap-3">
        <div className="flex items-center gap-2">
          <div className="flex size-7 items-center justify-center rounded-lg bg-linear-to-br from-blue-500 to-indigo-600">
            <HardDrive size={16} className="text-white" aria-hidden="true" />
          </div>
          <span className="text-sm font-semibold text-slate-100">Quillvane</span>
        </div>
        {hasResult && (
          <div data-part="drive" className="flex items-center gap-2">
            <button type="button" className={groupButton} title="Choose a different drive" onClick={reset}>
              <ChevronLeft size={14} aria-hidden="true" />
              Drives
            </button>
            <span className="text-xs font-semibold text-slate-200">{selectedDrive}:</span>
            <button
              type="button"
              className={`${groupButton} disabled:opacity-50`}
              title="Rescan this drive"
              disabled={scanning}
              onClick={() => {
                if (selectedDrive) void start(selectedDrive);
              }}
            >
              <RefreshCw size={14} aria-hidden="true" />
              Rescan
            </button>
          </div>
        )}
      </div>
      <div data-part="right" className="flex items-center gap-2">
        {/* The assistant button comes first, always shown. */}
        {hasResult && <SizeSwitch />}
        <ExportMenu />
        {/* Then the heat-map toggle, the search box and the type filter. */}
      </div>
    </header>
  );
}
