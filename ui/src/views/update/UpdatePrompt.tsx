// Offers a newer version once per start; while it downloads and installs
// the prompt cannot be left, so a second install can never start.
import { Download, RefreshCw, TriangleAlert } from 'lucide-react';
import { useEffect } from 'react';
import { Dialog } from '../../shared/ui/Dialog';
import { Spinner } from '../../shared/ui/Spinner';
import { useUpdater, type Updater } from './useUpdater';

const busy = (phase: string) => phase === 'downloading' || phase === 'ready';

function Body({ u }: { u: Updater }) {
  switch (u.phase) {
    case 'available':
      return (
        <>
          <p className="text-sm text-slate-300">
            Quillvane <span className="font-semibold">{u.version}</span> is available.
            {u.currentVersion && <span className="text-slate-500"> You're running {u.currentVersion}.</span>}
          </p>
          {u.notes && (
            <div
              data-part="notes"
              className="mt-3 max-h-40 overflow-y-auto rounded-lg border border-slate-800 bg-slate-950/50 px-3 py-2 text-xs leading-relaxed whitespace-pre-line text-slate-400"
            >
              {u.notes}
            </div>
          )}
          <p className="mt-3 text-xs text-slate-500">
            The update downloads and installs itself, then Quillvane restarts. This usually takes a few seconds.
          </p>
        </>
      );
    case 'downloading':
      return (
        <div role="status">
          <div className="flex items-center gap-2 text-sm text-slate-300">
            <Spinner size={15} className="text-blue-300" />
            Downloading Quillvane {u.version}…
          </div>
          <div
            role="progressbar"
            aria-label="Download"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={u.progress}
            className="mt-3 h-2 w-full overflow-hidden rounded-full bg-slate-800"
          >
            <div
              className="h-full rounded-full bg-blue-500 transition-[width] duration-150"
              style={{ width: `${u.progress}%` }}
            />
          </div>
          <div data-part="percent" className="mt-1.5 text-right text-xs text-slate-500">
            {u.progress}%
          </div>
        </div>
      );
    case 'ready':
      return (
        <div role="status" className="flex items-center gap-2 text-sm text-slate-300">
          <RefreshCw size={15} className="text-blue-300" aria-hidden="true" />
          Update installed, restarting Quillvane…
        </div>
      );
    default:
      return (
        <>
          <p className="text-sm text-slate-300">
            Quillvane couldn't install the update. You can try again, or carry on and update later.
          </p>
          {u.error && (
            <div
              role="alert"
              className="mt-3 max-h-32 overflow-y-auto rounded-lg bg-red-500/10 px-3 py-2 text-xs break-words whitespace-pre-wrap text-red-400"
            >
              {u.error}
            </div>
          )}
        </>
      );
  }
}

export function UpdatePrompt() {
  const u = useUpdater();
  const { phase, dismiss } = u;
  const leavable = phase === 'available' || phase === 'error';

  // Escape anywhere in the window, not only inside the panel.
  useEffect(() => {
    if (!leavable) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') dismiss();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [leavable, dismiss]);

  if (phase === 'idle') return null;
  const failed = phase === 'error';
  return (
    // A new frame when the buttons come or go, so that the focus stays inside.
    <Dialog key={busy(phase) ? 'busy' : 'open'} labelledBy="update-title" sectioned onOverlayClick={leavable ? dismiss : undefined}>
      <div data-view="update-prompt" data-phase={phase}>
        <div className="flex items-center gap-2 border-b border-slate-800 px-5 py-4">
          {failed ? (
            <TriangleAlert size={18} className="text-red-400" aria-hidden="true" />
          ) : (
            <Download size={18} className="text-blue-400" aria-hidden="true" />
          )}
          <h2 id="update-title" className="text-base font-semibold text-slate-100">
            {failed ? 'Update failed' : 'Update available'}
          </h2>
        </div>
        <div className="px-5 py-4">
          <Body u={u} />
        </div>
        {leavable && (
          <div className="flex justify-end gap-2 border-t border-slate-800 px-5 py-3">
            <button
              type="button"
              onClick={dismiss}
              className="rounded-lg px-3 py-2 text-sm text-slate-400 hover:bg-slate-800 hover:text-slate-200"
            >
              Remind me next time
            </button>
            <button
              type="button"
              data-autofocus
              onClick={u.install}
              className="flex items-center gap-2 rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-500"
            >
              <Download size={15} aria-hidden="true" />
              {failed ? 'Try again' : 'Update now'}
            </button>
          </div>
        )}
      </div>
    </Dialog>
  );
}
