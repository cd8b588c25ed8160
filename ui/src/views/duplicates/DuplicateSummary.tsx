// The report's summary above its groups: its totals, the last staging's
// message, and the selection mode's buttons.
import { Trash2 } from 'lucide-react';
import { formatBytes, formatCount } from '../../shared/formats/numbers';
import { limitGroups, useDuplicatesStore } from '../../shared/stores/duplicatesStore';
import type { DuplicateReport } from '../../shared/types';

interface Props {
  report: DuplicateReport;
  message: string | null;
  selectionMode: boolean;
  tickedCount: number;
  tickedSize: number;
  onStageTicked(): void;
}

export function DuplicateSummary({ report, message, selectionMode, tickedCount, tickedSize, onStageTicked }: Props) {
  return (
    <div
      data-part="summary"
      className="sticky top-0 z-10 flex flex-wrap items-center justify-between gap-2 border-b border-slate-800 bg-slate-950/80 px-3 py-2 text-xs backdrop-blur"
    >
      <div className="min-w-0 text-slate-300">
        {formatCount(report.groups.length)} groups · <span className="text-emerald-400">{formatBytes(report.totalWasted)}</span>{' '}
        reclaimable · {formatCount(report.redundantFiles)} redundant files
        {report.truncated && ` (top ${limitGroups} shown)`}
        {message && (
          <span data-part="message" className="ml-2 text-amber-400">
            {message}
          </span>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-2">
        {selectionMode ? (
          <>
            <button
              type="button"
              title="Add the ticked files to the deletion queue"
              disabled={tickedCount === 0}
              onClick={onStageTicked}
              className="flex items-center gap-1.5 rounded-md border border-red-500/60 px-2.5 py-1 text-red-300 enabled:hover:bg-red-500/10 disabled:opacity-40"
            >
              <Trash2 size={13} aria-hidden="true" />
              Stage {tickedCount} (frees {formatBytes(tickedSize)})
            </button>
            <button
              type="button"
              title="Leave selection mode (clears ticks)"
              onClick={() => useDuplicatesStore.getState().setSelectionMode(false)}
              className="rounded-md border border-slate-700 px-2.5 py-1 text-slate-300 hover:bg-slate-800"
            >
              Close Selection
            </button>
          </>
        ) : (
          <button
            type="button"
            title="Show checkboxes so you can pick copies to delete"
            onClick={() => useDuplicatesStore.getState().setSelectionMode(true)}
            className="rounded-md border border-slate-700 px-2.5 py-1 text-slate-300 hover:bg-slate-800"
          >
            Select Duplicates
          </button>
        )}
      </div>
    </div>
  );
}
