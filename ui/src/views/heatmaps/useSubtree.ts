// The subtree of the folder the heat maps show, to `depth` levels, from the
// page's subtree cache: at once when it holds the reply, else loading while
// the previous subtree stays in place. A reply for inputs that changed since
// is dropped. A failure is kept with its text until the inputs change or the
// user asks again.
import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../../shared/errors';
import { useHeatmapRoot } from '../../shared/hooks/useHeatmapRoot';
import { useLatest } from '../../shared/loads';
import { useScanStore } from '../../shared/stores/scanStore';
import type { FolderEntry } from '../../shared/types';
import { fetchSubtree, peekSubtree } from './subtreeCache';

export interface ShownSubtree {
  subtree: FolderEntry | null;
  loading: boolean;
  error: string | null;
  retry(): void;
}

interface Settled {
  key: string | null;
  subtree: FolderEntry | null;
  error: string | null;
}

const unsettled: Settled = { key: null, subtree: null, error: null };

export function useSubtree(depth: number): ShownSubtree {
  const drive = useScanStore((s) => s.selectedDrive);
  const version = useScanStore((s) => s.treeVersion);
  const shown = useHeatmapRoot();
  const key = drive !== null && shown !== null ? `${drive}|${shown}|${depth}|${version}` : null;
  // Settled at once with a cached reply, so that its fetch changes nothing.
  const [settled, setSettled] = useState<Settled>(() => {
    const cached = key === null ? undefined : peekSubtree(drive!, shown!, depth, version);
    return cached ? { key, subtree: cached, error: null } : unsettled;
  });
  const [attempt, setAttempt] = useState(0);
  const loads = useLatest();
  const retry = useCallback(() => {
    setSettled(unsettled);
    setAttempt((n) => n + 1);
  }, []);

  // A cached reply also goes through the fetch, so that it stays in place
  // while the next folder loads.
  useEffect(() => {
    if (drive === null || shown === null) return;
    const current = loads.next();
    const own = `${drive}|${shown}|${depth}|${version}`;
    // The same reply settled again draws nothing anew (a cached one comes
    // right after the first render).
    const settle = (subtree: FolderEntry | null, error: string | null) =>
      setSettled((s) => (s.key === own && s.subtree === subtree && s.error === error ? s : { key: own, subtree, error }));
    fetchSubtree(drive, shown, depth, version).then(
      (subtree) => current() && settle(subtree, null),
      (e: unknown) => current() && settle(null, errorText(e)),
    );
  }, [drive, shown, depth, version, loads, attempt]);

  if (key === null) return { subtree: null, loading: false, error: null, retry };
  const cached = peekSubtree(drive!, shown!, depth, version);
  if (cached) return { subtree: cached, loading: false, error: null, retry };
  if (settled.key === key) return { subtree: settled.subtree, loading: false, error: settled.error, retry };
  return { subtree: settled.subtree, loading: true, error: null, retry };
}
