// The way back to the drive list, the drive's letter and a rescan.
import { ChevronLeft, RefreshCw } from 'lucide-react';
import { useScanRunner } from '../../shared/hooks/useScanRunner';
import { useScanStore } from '../../shared/stores/scanStore';
import { foldedGap, foldingText, groupButton } from './buttons';

export function DriveGroup() {
  const selectedDrive = useScanStore((s) => s.selectedDrive);
  const scanning = useScanStore((s) => s.phase === 'scanning');
  const reset = useScanStore((s) => s.reset);
  const { start } = useScanRunner();

  return (
    <div data-part="drive" className="flex items-center gap-2">
      <button type="button" className={groupButton} title="Choose a different drive" onClick={reset}>
        <ChevronLeft size={14} aria-hidden="true" />
        <span className={`${foldingText} ${foldedGap}`}>Drives</span>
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
        <span className={`${foldingText} ${foldedGap}`}>Rescan</span>
      </button>
    </div>
  );
}
