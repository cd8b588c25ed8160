// The strip between the body and the status bar that lists the deletion
// queue and commits it. Nothing is drawn while the queue is empty, and the
// strip starts afresh (list shown, no dialog) each time it reappears.
import { ChevronDown, ChevronUp, Trash2, X } from 'lucide-react';
import { memo, useMemo, useState, type ReactNode } from 'react';
import { foldQueue } from '../../shared/deletion/fold';
import { formatBytes } from '../../shared/formats/numbers';
import { displayPath } from '../../shared/formats/paths';
import { useDeletionQueueStore } from '../../shared/stores/deletionQueueStore';
import { Name } from '../../shared/ui/Name';
import { Spinner } from '../../shared/ui/Spinner';
import { AssistantBadge } from '../../shared/deletion/AssistantBadge';
import { useDeleteDialog } from '../../shared/deletion/DeleteDialogHost';
import type { StagedItems } from '../../shared/stores/stagedItems';
import type { QueueItem } from '../../shared/types';

// One line of the list (text-xs with 2 px above and below), the space above
// the first row and below the last, and the rows drawn beyond each edge of
// the 160 px the list shows at most.
const queueRowHeight = 20;
const queueListHeight = 160;
const listPadding = 4;
const overscan = 4;

export function DeletionQueuePanel() {
  const empty = useDeletionQueueStore((s) => s.staged.size === 0);
  return empty ? null : <QueueStrip />;
}

function QueueStrip() {
  const staged = useDeletionQueueStore((s) => s.staged);
  const permanent = useDeletionQueueStore((s) => s.permanent);
  const committing = useDeletionQueueStore((s) => s.committing);
  const { unstage, clear, setPermanent } = useDeletionQueueStore.getState();
  const [shown, setShown] = useState(true);
  const openDeleteDialog = useDeleteDialog();
  // An item inside another queued one is reclaimed with it, so counted
  // once; a queue known to hold none inside another is its plain sum. The
  // dialog finds the queue folded.
  const total = useMemo(() => {
    const folded = foldQueue(staged);
    return folded ? folded.outer.reduce((sum, item) => sum + item.size, 0) : staged.totalSize;
  }, [staged]);
  const Fold = shown ? ChevronDown : ChevronUp;

  return (
    <section data-view="deletion-queue" aria-label="Deletion Queue" className="shrink-0 border-t border-slate-800 bg-slate-900/80">
      <div className="flex items-center justify-between gap-3 px-3 py-2 text-xs">
        <div className="flex min-w-0 items-center gap-2">
          <button
            type="button"
            aria-expanded={shown}
            aria-label={shown ? 'Hide the queue' : 'Show the queue'}
            onClick={() => setShown(!shown)}
            className="rounded p-0.5 text-slate-400 hover:bg-slate-800 hover:text-slate-200"
          >
            <Fold size={14} aria-hidden="true" />
          </button>
          <Trash2 size={14} className="shrink-0 text-red-400" aria-hidden="true" />
          <span className="font-semibold text-slate-200">Deletion Queue</span>
          <span data-part="count" className="rounded-full bg-slate-800 px-2 py-px text-[10px] font-semibold text-slate-300">
            {staged.size}
          </span>
          <span data-part="reclaim" className="truncate text-slate-400">
            {formatBytes(total)} to reclaim
          </span>
        </div>
        <div className="flex shrink-0 items-center gap-3">
          <label className="flex items-center gap-1.5 text-slate-300">
            <input
              type="checkbox"
              checked={permanent}
              onChange={(e) => setPermanent(e.target.checked)}
              className="size-3.5 accent-red-500"
            />
            Permanent
          </label>
          <button type="button" onClick={clear} className="rounded-md px-2 py-1 text-slate-300 hover:bg-slate-800">
            Clear
          </button>
          <button
            type="button"
            disabled={committing}
            onClick={() => openDeleteDialog('queue')}
            className="flex items-center gap-1.5 rounded-md bg-red-600 px-3 py-1 font-medium text-white enabled:hover:bg-red-500 disabled:opacity-50"
          >
            {committing && <Spinner size={12} />}
            Commit Deletions
          </button>
        </div>
      </div>
      {shown && <QueueList staged={staged} unstage={unstage} />}
    </section>
  );
}

// Only the rows in view are drawn, in queue order: the queue may hold a
// hundred thousand items. Every row has the same height, so the rows in
// view follow from the scroll offset alone, whatever the queue's length.
function QueueList({ staged, unstage }: { staged: StagedItems; unstage(path: string): void }) {
  const [scrolled, setScrolled] = useState(0);
  const first = Math.max(0, Math.floor((scrolled - listPadding) / queueRowHeight) - overscan);
  const end = Math.min(staged.size, Math.ceil((scrolled + queueListHeight - listPadding) / queueRowHeight) + overscan);
  const rows: ReactNode[] = [];
  for (let i = first; i < end; i += 1) {
    const item = staged.at(i)!;
    rows.push(<QueueRow key={item.path} item={item} top={listPadding + i * queueRowHeight} unstage={unstage} />);
  }
  return (
    <div
      data-part="queue-items"
      onScroll={(e) => setScrolled(e.currentTarget.scrollTop)}
      className="max-h-40 overflow-y-auto border-t border-slate-800/60"
    >
      <ul className="relative" style={{ height: staged.size * queueRowHeight + 2 * listPadding }}>
        {rows}
      </ul>
    </div>
  );
}

const QueueRow = memo(function QueueRow({ item, top, unstage }: { item: QueueItem; top: number; unstage(path: string): void }) {
  return (
    <li
      data-path={item.path}
      className="absolute inset-x-0 flex items-center gap-2 px-3 text-xs"
      style={{ top, height: queueRowHeight }}
    >
      <button
        type="button"
        title="Remove from queue"
        aria-label={`Remove ${item.name} from queue`}
        onClick={() => unstage(item.path)}
        className="shrink-0 rounded p-0.5 text-slate-500 hover:text-red-400"
      >
        <X size={12} aria-hidden="true" />
      </button>
      {item.source === 'ai' && <AssistantBadge title="Queued by an AI assistant" />}
      <Name className="min-w-0 flex-1 truncate text-slate-200" text={item.name} />
      <Name className="min-w-0 max-w-[50%] truncate text-slate-500" text={displayPath(item.path)} />
      <span className="shrink-0 font-mono text-slate-400">{formatBytes(item.size)}</span>
    </li>
  );
});
