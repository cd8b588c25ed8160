import { FolderSearch, X } from 'lucide-react';
import { formatBytes, formatCount, formatDuration } from '../../shared/formats/numbers';
import { displayPath } from '../../shared/formats/paths';
import { useScanRunner } from '../../shared/hooks/useScanRunner';
import { useScanStore } from '../../shared/stores/scanStore';
import { Name } from '../../shared/ui/Name';
import { Spinner } from '../../shared/ui/Spinner';
import { StatTile } from './StatTile';
import './scanProgress.css';

// The body while a scan runs: its counters, the folder being read, cancel.
export function ScanProgressView() {
  const progress = useScanStore((s) => s.progress);
  const drive = useScanStore((s) => s.selectedDrive);
  const { cancel } = useScanRunner();

  return (
    <div data-view="scan-progress" className="flex flex-1 items-center justify-center overflow-auto bg-page p-8">
      <div className="w-full max-w-xl rounded-2xl border border-slate-800 bg-slate-900/60 p-8">
        <div className="mb-6 flex items-center gap-3">
          <div className="flex size-11 shrink-0 items-center justify-center rounded-full bg-blue-500/10">
            <FolderSearch size={22} className="text-blue-400" aria-hidden="true" />
          </div>
          <div className="min-w-0">
            <div className="flex items-center gap-2">
              <h2 className="text-lg font-semibold text-slate-100">Scanning {drive}:</h2>
              <Spinner className="text-blue-400" />
            </div>
            <div data-part="elapsed" className="text-sm text-slate-500">
              {formatDuration(progress?.elapsedMs ?? 0)} elapsed
            </div>
          </div>
        </div>
        <div className="grid grid-cols-3 gap-3">
          <StatTile label="Files" value={formatCount(progress?.filesScanned ?? 0)} />
          <StatTile label="Folders" value={formatCount(progress?.foldersScanned ?? 0)} />
          <StatTile label="Size" value={formatBytes(progress?.totalSizeSoFar ?? 0)} />
        </div>
        <div className="mt-6 h-1.5 w-full overflow-hidden rounded-full bg-slate-800">
          <div className="scan-glide h-full w-1/3 rounded-full bg-blue-500" />
        </div>
        <div data-part="path" className="mt-4 truncate text-center text-xs text-slate-600">
          {progress?.currentPath ? <Name text={displayPath(progress.currentPath)} /> : 'Starting…'}
        </div>
        <button
          type="button"
          onClick={cancel}
          className="mt-6 flex w-full items-center justify-center gap-2 rounded-lg border border-slate-700 py-2.5 text-sm text-slate-300 hover:bg-slate-800"
        >
          <X size={16} aria-hidden="true" />
          Cancel scan
        </button>
      </div>
    </div>
  );
}
