import { History } from 'lucide-react';
import { formatRelativeTime } from '../../shared/formats/dates';
import { formatBytes, formatCount } from '../../shared/formats/numbers';
import type { SnapshotMeta } from '../../shared/types';
import { Dialog } from '../../shared/ui/Dialog';
import { Spinner } from '../../shared/ui/Spinner';

interface Props {
  letter: string;
  meta: SnapshotMeta;
  loading: boolean;
  onLoad: () => void;
  onScanAgain: () => void;
  onCancel: () => void;
}

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex justify-between gap-4">
      <span className="text-slate-500">{label}</span>
      <span>{value}</span>
    </div>
  );
}

// Offers a drive's saved scan; closes only through its buttons.
export function PreviousScanDialog({ letter, meta, loading, onLoad, onScanAgain, onCancel }: Props) {
  return (
    <Dialog labelledBy="previous-scan-title">
      <div data-view="previous-scan" data-loading={loading ? 'true' : 'false'}>
        <div className="mb-3 flex items-center gap-3">
          <div className="flex size-10 shrink-0 items-center justify-center rounded-lg bg-blue-500/15 text-blue-400">
            <History size={20} aria-hidden="true" />
          </div>
          <div>
            <h2 id="previous-scan-title" className="text-base font-semibold text-slate-100">
              Previous scan of {letter}: found
            </h2>
            <div className="text-xs text-slate-400">Saved {formatRelativeTime(meta.savedAt)}</div>
          </div>
        </div>
        <div className="mb-5 flex flex-col gap-1 rounded-lg border border-slate-800 bg-slate-950/50 px-4 py-3 text-sm text-slate-300">
          <Fact label="Files" value={formatCount(meta.fileCount)} />
          <Fact label="Folders" value={formatCount(meta.folderCount)} />
          <Fact label="Used at scan time" value={formatBytes(meta.driveUsed)} />
        </div>
        {loading ? (
          <div className="py-2" role="status">
            <div className="mb-2 flex items-center gap-2 text-sm text-slate-300">
              <Spinner className="text-blue-400" />
              Loading previous scan…
            </div>
            <div className="indeterminate-track h-2 w-full rounded-full bg-slate-800">
              <div className="indeterminate-fill" />
            </div>
            <div className="mt-2 text-xs text-slate-500">This can take a few seconds for large drives.</div>
          </div>
        ) : (
          <>
            <p className="mb-4 text-xs text-slate-500">
              Loading the snapshot reflects the drive as it was when saved. Scan again for up-to-date results.
            </p>
            <div className="flex flex-col gap-2">
              <button
                type="button"
                data-autofocus
                onClick={onLoad}
                className="w-full rounded-lg bg-blue-600 px-4 py-2.5 text-sm font-medium text-white hover:bg-blue-500"
              >
                Load previous scan
              </button>
              <button
                type="button"
                onClick={onScanAgain}
                className="w-full rounded-lg border border-slate-700 px-4 py-2.5 text-sm text-slate-300 hover:bg-slate-800"
              >
                Scan again
              </button>
              <button
                type="button"
                onClick={onCancel}
                className="w-full rounded-lg px-4 py-2 text-xs text-slate-500 hover:text-slate-300"
              >
                Cancel
              </button>
            </div>
          </>
        )}
      </div>
    </Dialog>
  );
}
