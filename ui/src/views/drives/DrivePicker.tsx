// The body while no scan is shown: one card per drive; a click offers the
// drive's saved scan or starts scanning it.
import { RefreshCw } from 'lucide-react';
import { useLayoutEffect, useState } from 'react';
import { getSnapshotInfo, listDrives, loadSnapshot } from '../../shared/bridge/commands';
import { useScanRunner } from '../../shared/hooks/useScanRunner';
import { useLatest } from '../../shared/loads';
import { mark, PaintedMark } from '../../shared/perf';
import { useDuplicatesStore } from '../../shared/stores/duplicatesStore';
import { useScanStore } from '../../shared/stores/scanStore';
import { useSettingsStore } from '../../shared/stores/settingsStore';
import type { SnapshotMeta } from '../../shared/types';
import { Spinner } from '../../shared/ui/Spinner';
import { DriveCard } from './DriveCard';
import { PreviousScanDialog } from './PreviousScanDialog';

interface Offer {
  letter: string;
  meta: SnapshotMeta;
}

// `onShown`: once the listed drives are on screen.
export function DrivePicker({ onShown }: { onShown?: () => void }) {
  const drives = useScanStore((s) => s.drives);
  const setDrives = useScanStore((s) => s.setDrives);
  const includeNetwork = useSettingsStore((s) => s.includeNetworkDrives);
  const setIncludeNetwork = useSettingsStore((s) => s.setIncludeNetworkDrives);
  const { start } = useScanRunner();

  // A list belongs to the box's value and the number of Refresh clicks it
  // was asked for; the picker is refreshing until that list is in.
  const [round, setRound] = useState(0);
  const [listed, setListed] = useState<string | null>(null);
  const wanted = `${includeNetwork}/${round}`;
  const refreshing = listed !== wanted;
  const [pending, setPending] = useState<Offer | null>(null);
  const [loadingSnapshot, setLoadingSnapshot] = useState(false);
  const lists = useLatest();
  const choices = useLatest();

  // Asked as soon as the picker is in the document, not a frame later.
  useLayoutEffect(() => {
    const current = lists.next();
    listDrives(includeNetwork)
      .catch(() => [])
      .then((list) => {
        if (!current()) return;
        mark('quillvane:list_drives');
        setDrives(list);
        setListed(wanted);
      });
  }, [includeNetwork, wanted, lists, setDrives]);

  const choose = (letter: string) => {
    const current = choices.next();
    getSnapshotInfo(letter)
      .catch(() => null)
      .then((meta) => {
        if (!current()) return;
        if (meta) setPending({ letter, meta });
        else void start(letter);
      });
  };

  const loadPrevious = async (letter: string) => {
    setLoadingSnapshot(true);
    try {
      const result = await loadSnapshot(letter);
      mark('quillvane:snapshot-reply');
      useScanStore.getState().loadScanResult(letter, result);
      void useDuplicatesStore.getState().loadSaved(letter, useScanStore.getState().treeVersion);
      setPending(null);
    } catch (e) {
      // A snapshot that cannot be read is replaced by a fresh scan.
      console.error('Failed to load snapshot:', e);
      setPending(null);
      void start(letter);
    } finally {
      setLoadingSnapshot(false);
    }
  };

  return (
    <div data-view="drive-picker" className="flex flex-1 items-center justify-center overflow-auto bg-page p-8">
      {listed !== null && <PaintedMark name="quillvane:picker-painted" then={onShown} />}
      <div className="w-full max-w-3xl">
        <div className="mb-6 flex items-start justify-between gap-4">
          <div>
            <h1 className="text-xl font-semibold text-slate-100">Choose a drive to scan</h1>
            <p className="mt-1 text-sm text-slate-400">
              Quillvane will scan every file and folder to show where space is used.
            </p>
          </div>
          <button
            type="button"
            onClick={() => setRound((n) => n + 1)}
            data-busy={refreshing ? 'true' : 'false'}
            className="flex shrink-0 items-center gap-2 rounded-lg border border-slate-700 px-3 py-2 text-sm text-slate-300 hover:bg-slate-800"
          >
            {refreshing ? <Spinner /> : <RefreshCw size={16} aria-hidden="true" />}
            Refresh
          </button>
        </div>
        {drives.length === 0 && !refreshing && (
          <div className="rounded-lg border border-slate-800 bg-slate-900/50 p-6 text-center text-sm text-slate-500">
            No drives found.
          </div>
        )}
        <div data-part="cards" className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          {drives.map((drive) => (
            <DriveCard key={drive.letter} drive={drive} onScan={() => choose(drive.letter)} />
          ))}
        </div>
        <label className="mt-6 flex items-center gap-2 text-xs text-slate-500">
          <input
            type="checkbox"
            className="accent-blue-500"
            checked={includeNetwork}
            onChange={(e) => setIncludeNetwork(e.target.checked)}
          />
          Include network / mapped drives (may scan slowly)
        </label>
      </div>
      {pending && (
        <PreviousScanDialog
          letter={pending.letter}
          meta={pending.meta}
          loading={loadingSnapshot}
          onLoad={() => void loadPrevious(pending.letter)}
          onScanAgain={() => {
            setPending(null);
            void start(pending.letter);
          }}
          onCancel={() => setPending(null)}
        />
      )}
    </div>
  );
}
