// Owns the window's close request while the main shell is shown: with
// drives changed by deletions it keeps the window and offers to save them.
// A close asked for while a deletion runs waits for it and its prunes, then
// is handled as if asked then.
import { Save } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { destroyWindow, saveSnapshot } from '../../shared/bridge/commands';
import { deletionsSettled } from '../../shared/deletion/run';
import { onCloseRequested, releaseWhenReady } from '../../shared/bridge/events';
import { errorText } from '../../shared/errors';
import { useScanStore } from '../../shared/stores/scanStore';
import { Dialog } from '../../shared/ui/Dialog';
import { ErrorBox } from '../../shared/ui/ErrorBox';
import { Spinner } from '../../shared/ui/Spinner';

function closeWindow() {
  destroyWindow().catch((e: unknown) => console.error('Failed to close the window:', e));
}

export function SaveBeforeCloseDialog() {
  const [open, setOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [failures, setFailures] = useState<string[]>([]);
  const waiting = useRef(false);

  useEffect(() => {
    const pending = onCloseRequested(async (request) => {
      // A second request while one waits adds nothing.
      if (waiting.current) {
        request.preventDefault();
        return;
      }
      const deleting = deletionsSettled();
      if (deleting) {
        request.preventDefault();
        waiting.current = true;
        await deleting;
        waiting.current = false;
        if (useScanStore.getState().dirtyDrives.size === 0) closeWindow();
        else setOpen(true);
        return;
      }
      if (useScanStore.getState().dirtyDrives.size === 0) return;
      request.preventDefault();
      setOpen(true);
    });
    pending.catch((e: unknown) => console.error('Failed to listen for the close request:', e));
    return releaseWhenReady(pending);
  }, []);

  // Every marked drive in the order it was marked, one after the other. A
  // drive that fails stays marked and keeps the window open, with its error.
  const save = async () => {
    setSaving(true);
    setFailures([]);
    const failed: string[] = [];
    for (const drive of useScanStore.getState().dirtyDrives) {
      try {
        await saveSnapshot(drive);
        useScanStore.getState().clearDirty(drive);
      } catch (e) {
        console.error(`Failed to save snapshot for ${drive}:`, e);
        failed.push(`${drive}: ${errorText(e)}`);
      }
    }
    setSaving(false);
    if (failed.length === 0) closeWindow();
    else setFailures(failed);
  };

  if (!open) return null;
  const dim = saving ? 'opacity-60' : '';
  return (
    <Dialog labelledBy="save-before-close-title" level={60}>
      <div data-view="save-before-close">
        <h2 id="save-before-close-title" className="mb-2 text-base font-semibold text-slate-100">
          Save changes before closing?
        </h2>
        <p className="mb-5 text-sm text-slate-400">
          You deleted files during this session. Save the updated snapshot so the deletions aren't shown again next time
          you load this drive?
        </p>
        {failures.length > 0 && (
          <div className="mb-4">
            <ErrorBox lines={failures} />
          </div>
        )}
        <div className="flex flex-col gap-2">
          <button
            type="button"
            data-autofocus
            disabled={saving}
            onClick={() => void save()}
            className={`flex w-full items-center justify-center gap-2 rounded-lg bg-blue-600 px-4 py-2.5 text-sm font-medium text-white enabled:hover:bg-blue-500 ${dim}`}
          >
            {saving ? <Spinner /> : <Save size={16} aria-hidden="true" />}
            {saving ? 'Saving…' : 'Save snapshot and close'}
          </button>
          <button
            type="button"
            disabled={saving}
            onClick={closeWindow}
            className={`w-full rounded-lg border border-slate-700 px-4 py-2.5 text-sm text-slate-300 enabled:hover:bg-slate-800 ${dim}`}
          >
            Close without saving
          </button>
          <button
            type="button"
            disabled={saving}
            onClick={() => {
              setOpen(false);
              setFailures([]);
            }}
            className={`w-full rounded-lg px-4 py-2 text-xs text-slate-500 enabled:hover:text-slate-300 ${dim}`}
          >
            Cancel
          </button>
        </div>
      </div>
    </Dialog>
  );
}
