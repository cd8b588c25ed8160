// The one place the page deletes from: it shows what goes, asks for a typed
// phrase when the deletion is large, permanent, touches system locations or
// holds an assistant's items, runs the deletion with its progress and shows
// what failed.
import { Trash2, TriangleAlert, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { foldNested, foldQueue } from './fold';
import { errorText } from '../errors';
import { markBidi } from '../formats/names';
import { formatBytes } from '../formats/numbers';
import { useDeleteActions } from '../hooks/useDeleteActions';
import { useDeletionQueueStore } from '../stores/deletionQueueStore';
import { StagedItems } from '../stores/stagedItems';
import type { DeleteProgress, QueueItem } from '../types';
import { Dialog } from '../ui/Dialog';
import { ErrorBox } from '../ui/ErrorBox';
import { Name } from '../ui/Name';
import { Spinner } from '../ui/Spinner';
import { AssistantBadge } from './AssistantBadge';
import { confirmationIn, deletionFacts, listedItems, matchesPhrase, queueFacts } from './confirmation';
import { DeleteProgressBar } from './DeleteProgressBar';

interface Props {
  // The whole queue is given as its value: its facts are kept with it.
  items: readonly QueueItem[] | StagedItems;
  onClose(): void;
  defaultPermanent?: boolean;
}

// Keeps the latest of many calls and passes it on once a frame: the back end
// sends a progress event per item, far more often than a screen is drawn.
function usePerFrame<T>(set: (value: T) => void): { push(value: T): void; cancel(): void } {
  const latest = useRef<{ value: T } | null>(null);
  const frame = useRef<number | null>(null);
  const cancel = useCallback(() => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    latest.current = null;
  }, []);
  const push = useCallback(
    (value: T) => {
      latest.current = { value };
      frame.current ??= requestAnimationFrame(() => {
        frame.current = null;
        const last = latest.current;
        latest.current = null;
        if (last) set(last.value);
      });
    },
    [set],
  );
  useEffect(() => cancel, [cancel]);
  return useMemo(() => ({ push, cancel }), [push, cancel]);
}

// The latest progress, for the bar alone: the dialog around it, with its
// list of items, is not drawn again for each frame's progress (that was most
// of what a large deletion left the page's heap to collect).
interface ProgressFeed {
  current(): DeleteProgress | null;
  subscribe(listener: () => void): () => void;
  set(value: DeleteProgress | null): void;
}

function progressFeed(): ProgressFeed {
  let value: DeleteProgress | null = null;
  const listeners = new Set<() => void>();
  return {
    current: () => value,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next) {
      value = next;
      for (const listener of listeners) listener();
    },
  };
}

function LiveProgress({ feed }: { feed: ProgressFeed }) {
  const progress = useSyncExternalStore(feed.subscribe, feed.current);
  if (!progress || progress.total <= 1) return null;
  return <DeleteProgressBar processed={progress.processed} total={progress.total} currentPath={progress.currentPath} />;
}

function firstOf(staged: StagedItems, n: number): QueueItem[] {
  const first: QueueItem[] = [];
  for (const item of staged.values()) {
    if (first.length === n) break;
    first.push(item);
  }
  return first;
}

export function DeleteConfirmDialog({ items: given, onClose, defaultPermanent }: Props) {
  const staged = useDeletionQueueStore((s) => s.staged);
  const [permanent, setPermanent] = useState(() => defaultPermanent ?? useDeletionQueueStore.getState().permanent);
  const [deleting, setDeleting] = useState(false);
  const [feed] = useState(progressFeed);
  const [errors, setErrors] = useState<string[]>([]);
  const [typed, setTyped] = useState('');
  const busy = useRef(false);
  const phraseBox = useRef<HTMLInputElement>(null);
  const { run } = useDeleteActions();
  const frames = usePerFrame(feed.set);

  // Items inside another one are counted, listed and deleted with it. The
  // queue's facts are read from its value; other items' take one pass over
  // them per change of the queue. The mode only picks the phrase and the text.
  const { known, listed } = useMemo(() => {
    if (given instanceof StagedItems) {
      const folded = foldQueue(given);
      return { known: queueFacts(given, folded), listed: folded ? folded.outer.slice(0, listedItems) : firstOf(given, listedItems) };
    }
    const folded = foldNested(given);
    return { known: deletionFacts(folded.outer, staged, folded.inner), listed: folded.outer.slice(0, listedItems) };
  }, [given, staged]);
  const facts = useMemo(() => confirmationIn(known, permanent), [known, permanent]);
  const { phrase, total } = facts;
  const ready = phrase === null || matchesPhrase(typed, phrase);
  const assistant = facts.assistantItems > 0;

  // The phrase box takes the focus whenever it appears, after every change of
  // the mode (so that the phrase's blanks never reach the checkbox) and when a
  // failed deletion gives it back. A click on the checkbox's words focuses the
  // checkbox after its change in WebKit: the focus moves once more when that
  // click is over.
  useEffect(() => {
    const box = phraseBox.current;
    if (phrase === null || deleting || !box) return;
    box.focus();
    const later = setTimeout(() => box.focus(), 0);
    return () => clearTimeout(later);
  }, [phrase, permanent, deleting]);

  const close = () => {
    if (!busy.current) onClose();
  };

  const confirm = async () => {
    if (!ready || busy.current) return;
    busy.current = true;
    setDeleting(true);
    setErrors([]);
    feed.set(null);
    try {
      const result = await run(given, permanent, facts.text, frames.push);
      const failed = result.outcomes.filter((o) => !o.success).map((o) => `${o.path}: ${o.error || 'failed'}`);
      if (failed.length > 0) setErrors(failed);
      else onClose();
    } catch (e) {
      setErrors([errorText(e)]);
    } finally {
      busy.current = false;
      frames.cancel();
      setDeleting(false);
      feed.set(null);
    }
  };

  const count = facts.count;
  const one = count === 1 ? listed[0]! : null;
  const inert = deleting || !ready;
  const tone = permanent ? `bg-red-600 ${inert ? '' : 'hover:bg-red-500'}` : `bg-blue-600 ${inert ? '' : 'hover:bg-blue-500'}`;

  return (
    <Dialog labelledBy="delete-confirm-title" width="lg" onOverlayClick={close}>
      <div data-view="delete-confirm" className="flex flex-col gap-4 text-sm text-slate-300">
        <div className="flex items-center gap-2">
          <Trash2 size={18} className="shrink-0 text-red-400" aria-hidden="true" />
          <h2 id="delete-confirm-title" className="flex-1 text-base font-semibold text-slate-100">
            {permanent ? 'Permanently delete' : 'Delete to Recycle Bin'}
          </h2>
          {!deleting && (
            <button type="button" aria-label="Close" onClick={close} className="rounded p-1 text-slate-400 hover:bg-slate-800 hover:text-slate-200">
              <X size={16} aria-hidden="true" />
            </button>
          )}
        </div>

        <p data-part="question">
          Delete{' '}
          {one ? (
            <strong className="font-semibold text-slate-100"><Name text={one.name} /></strong>
          ) : (
            <strong className="font-semibold text-slate-100">{count} items</strong>
          )}
          ?
        </p>

        <ul data-part="items" className="max-h-40 overflow-y-auto rounded-lg border border-slate-800 bg-slate-950/40 py-1">
          {listed.map((item) => (
            <li key={item.path} className="flex items-center gap-2 px-3 py-0.5 text-xs" title={markBidi(item.path)}>
              {facts.isAssistant(item.path) && <AssistantBadge />}
              <Name className="min-w-0 flex-1 truncate" text={item.name} />
              <span className="shrink-0 font-mono text-slate-400">{formatBytes(item.size)}</span>
            </li>
          ))}
          {count > listedItems && (
            <li className="px-3 py-0.5 text-xs text-slate-500">…and {count - listedItems} more</li>
          )}
        </ul>

        <div className="flex items-center justify-between">
          <span className="text-slate-400">Total space to reclaim</span>
          <span data-part="total" className="font-semibold text-slate-100">
            {formatBytes(total)}
          </span>
        </div>

        {facts.system && (
          <div data-part="system" className="flex items-start gap-2 rounded-lg border border-amber-500/30 bg-amber-500/10 px-3 py-2 text-xs text-amber-300">
            <TriangleAlert size={14} className="mt-0.5 shrink-0" aria-hidden="true" />
            This includes protected system locations. Deleting them may make Windows or installed programs unstable.
          </div>
        )}

        <div className="flex flex-col gap-1">
          <label className="flex items-center gap-2 text-slate-300">
            <input
              type="checkbox"
              checked={permanent}
              disabled={deleting}
              onChange={(e) => setPermanent(e.target.checked)}
              className="size-4 accent-red-500"
            />
            Permanently delete (bypass Recycle Bin)
          </label>
          {permanent && <p className="text-xs text-red-400">⚠ This cannot be undone. Files will be erased immediately.</p>}
          {!permanent && phrase === null && <p className="text-xs text-slate-500">You can restore these from the Recycle Bin.</p>}
        </div>

        {phrase !== null && (
          <div
            data-part="phrase"
            className={`flex flex-col gap-2 rounded-lg border px-3 py-3 text-xs ${
              assistant ? 'border-violet-500/40 bg-violet-500/10 text-violet-200' : 'border-red-500/40 bg-red-500/10 text-red-200'
            }`}
          >
            {assistant ? (
              <p>
                {facts.assistantItems === count ? 'All of these were' : `${facts.assistantItems} of these were`} queued by an AI
                assistant. Check the list, then type <strong className="font-bold text-white">{phrase}</strong> to continue.
              </p>
            ) : (
              <p>
                <strong className="font-bold text-white">Have you checked all files thoroughly and definitely want to delete them?</strong>{' '}
                {permanent ? 'This cannot be undone. ' : 'This is a large delete or includes system locations. '}Type{' '}
                <strong className="font-bold text-white">{phrase}</strong> to continue.
              </p>
            )}
            <input
              ref={phraseBox}
              data-autofocus
              type="text"
              value={typed}
              disabled={deleting}
              spellCheck={false}
              autoComplete="off"
              placeholder={phrase}
              aria-label={`Type ${phrase} to confirm`}
              onChange={(e) => setTyped(e.target.value)}
              className="rounded-md border border-slate-700 bg-slate-950 px-2.5 py-1.5 text-sm text-slate-100 placeholder:text-slate-600 focus:border-slate-500 focus:outline-none"
            />
          </div>
        )}

        <ErrorBox lines={errors} />

        {deleting && <LiveProgress feed={feed} />}

        <div className="flex justify-end gap-2">
          {!deleting && (
            <button type="button" onClick={close} className="rounded-lg px-4 py-2 text-sm text-slate-300 hover:bg-slate-800">
              Cancel
            </button>
          )}
          <button
            type="button"
            data-part="confirm"
            aria-disabled={inert}
            title={!ready && phrase !== null ? `Type "${phrase}" first` : undefined}
            onClick={() => void confirm()}
            className={`flex items-center gap-2 rounded-lg px-4 py-2 text-sm font-medium text-white ${tone} ${
              inert ? 'cursor-default opacity-50' : ''
            }`}
          >
            {deleting && <Spinner />}
            {deleting ? 'Deleting…' : permanent ? 'Delete permanently' : 'Move to Recycle Bin'}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
