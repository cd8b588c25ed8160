// After a prune, the totals of what the page never loaded. The page sums
// the folders whose children it holds; a folder it never opened, the
// category totals, the largest files and the drive's used and free bytes
// only the back end can tell, and so the size on disk of a file whose
// deleted link held its blocks (the prune's answer names such files). Once
// a drive's prune has answered, the cached scan's summary (the root with its
// children, and those lists and totals), one depth-0 subtree per deeper
// unopened folder on a deleted path's or such a file's way, and one depth-1
// subtree per opened folder holding such a file are asked for and put in
// place.
import { getCachedScan, getSubtree } from '../bridge/commands';
import { useScanStore } from '../stores/scanStore';
import { foldersToRefresh, holdersToRead } from '../tree';
import type { FileEntry, FolderEntry } from '../types';

// The deleted paths of the tree on screen not yet refreshed, the files whose
// size on disk the prunes changed, with the tree version their removal made.
let owed: { drive: string; version: number; paths: string[]; moved: string[] } | null = null;
// Removals and changed files noted so far: a refresh overtaken by a later
// one is dropped, since that one's refresh covers its paths too.
let noted = 0;

// A removal from the tree on screen, from one version to the next.
export function noteRemoved(drive: string, paths: readonly string[], from: number, to: number): void {
  noted += 1;
  if (owed && owed.drive === drive && owed.version === from) {
    for (const p of paths) owed.paths.push(p);
    owed.version = to;
  } else {
    owed = { drive, version: to, paths: [...paths], moved: [] };
  }
}

// Files of the drive whose size on disk a prune changed.
function noteMoved(drive: string, moved: readonly string[]): void {
  const { result, selectedDrive, treeVersion } = useScanStore.getState();
  if (owed && owed.drive === drive) {
    for (const p of moved) owed.moved.push(p);
  } else if (result && selectedDrive === drive) {
    owed = { drive, version: treeVersion, paths: [], moved: [...moved] };
  } else {
    return;
  }
  noted += 1;
}

// Settles once the refresh has been put in place, dropped or failed.
// `moved` is the prune's answer.
export async function refreshAfterPrune(drive: string, moved: readonly string[] = []): Promise<void> {
  if (moved.length > 0) noteMoved(drive, moved);
  const due = owed;
  const scan = useScanStore.getState;
  const { result, selectedDrive, treeVersion } = scan();
  if (!due || due.drive !== drive) return;
  if (!result || selectedDrive !== drive || treeVersion !== due.version) {
    owed = null;
    return;
  }
  const seen = noted;
  const folders = [...new Set([...foldersToRefresh(result.root, due.paths), ...foldersToRefresh(result.root, due.moved)])];
  const holders = holdersToRead(result.root, due.moved);
  const [summary, ...subtrees] = await Promise.allSettled([
    getCachedScan(drive),
    ...folders.map((path) => getSubtree(drive, path, 0)),
    ...holders.map((path) => getSubtree(drive, path, 1)),
  ]);
  if (noted !== seen) return;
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
  const held: FolderEntry[] = [summary.value.root];
  subtrees.forEach((s, i) => {
    if (s.status !== 'fulfilled') return;
    if (i < folders.length) answered.push(s.value);
    else held.push(s.value);
  });
  const wanted = new Set(due.moved);
  const files: FileEntry[] = [];
  for (const f of held) for (const c of f.children) if (c.kind === 'file' && wanted.has(c.path)) files.push(c);
  now.refreshTotals(summary.value, answered, due.paths, files);
  if (owed === due) owed = null;
}
