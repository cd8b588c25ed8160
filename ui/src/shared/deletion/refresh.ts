// After a prune, the totals of what the page never loaded. The page sums
// the folders whose children it holds; a folder it never opened, the
// category totals, the largest files and the drive's used and free bytes
// only the back end can tell. Once a drive's prune has answered, the cached
// scan's summary (the root with its children, and those lists and totals)
// and one depth-0 subtree per deeper unopened folder on a deleted path's way
// are asked for and put in place.
import { getCachedScan, getSubtree } from '../bridge/commands';
import { useScanStore } from '../stores/scanStore';
import { foldersToRefresh } from '../tree';
import type { FolderEntry } from '../types';

// The deleted paths of the tree on screen not yet refreshed, with the tree
// version their removal made.
let owed: { drive: string; version: number; paths: string[] } | null = null;
// Removals noted so far: a refresh overtaken by a later removal is dropped,
// since that removal's own refresh covers its paths too.
let removals = 0;

// A removal from the tree on screen, from one version to the next.
export function noteRemoved(drive: string, paths: readonly string[], from: number, to: number): void {
  removals += 1;
  if (owed && owed.drive === drive && owed.version === from) {
    for (const p of paths) owed.paths.push(p);
    owed.version = to;
  } else {
    owed = { drive, version: to, paths: [...paths] };
  }
}

// Settles once the refresh has been put in place, dropped or failed.
export async function refreshAfterPrune(drive: string): Promise<void> {
  const due = owed;
  const scan = useScanStore.getState;
  const { result, selectedDrive, treeVersion } = scan();
  if (!due || due.drive !== drive) return;
  if (!result || selectedDrive !== drive || treeVersion !== due.version) {
    owed = null;
    return;
  }
  const seen = removals;
  const folders = foldersToRefresh(result.root, due.paths);
  const [summary, ...subtrees] = await Promise.allSettled([
    getCachedScan(drive),
    ...folders.map((path) => getSubtree(drive, path, 0)),
  ]);
  if (removals !== seen) return;
  const now = scan();
  if (!now.result || now.selectedDrive !== drive || now.treeVersion !== due.version) {
    if (owed === due) owed = null;
    return;
  }
  if (summary.status === 'rejected') {
    console.warn('Totals after the deletion unavailable:', summary.reason);
    return;
  }
  // No scan cached any more: nothing to take the totals from.
  if (summary.value === null) return;
  // A folder the back end no longer finds keeps what the page has.
  const answered: FolderEntry[] = [];
  for (const s of subtrees) if (s.status === 'fulfilled') answered.push(s.value);
  now.refreshTotals(summary.value, answered, due.paths);
  if (owed === due) owed = null;
}
