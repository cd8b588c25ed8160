// What the page knows about the drives and the scan being shown: the drive
// list, the selected drive, the result with the part of its tree loaded so
// far, the scan phase, the tree's expansion, sort and category filter, and
// the drives changed by deletions.
import { create } from 'zustand';
import { getFolderChildren } from '../bridge/commands';
import { mark } from '../perf';
import { findLoadedFolder, mergeChildren, refreshTotals, removePaths } from '../tree';
import type { DriveInfo, FileCategory, FileEntry, FolderEntry, ScanProgress, ScanResult, TreeNode } from '../types';
import { busyWhile, folderLoadKey } from './busyStore';

export type ScanPhase = 'idle' | 'scanning' | 'done' | 'error' | 'cancelled';
export type SortColumn = 'name' | 'size' | 'fileCount' | 'extension' | 'modified';
export type SortDirection = 'asc' | 'desc';

export interface ScanState {
  drives: DriveInfo[];
  selectedDrive: string | null;
  result: ScanResult | null;
  treeVersion: number;
  phase: ScanPhase;
  progress: ScanProgress | null;
  error: string | null;
  expanded: ReadonlySet<string>;
  sortColumn: SortColumn;
  sortDirection: SortDirection;
  categoryFilter: FileCategory | null;
  // In the order the drives were first marked.
  dirtyDrives: ReadonlySet<string>;

  setDrives(drives: DriveInfo[]): void;
  startScan(letter: string): void;
  setProgress(progress: ScanProgress): void;
  finishScan(result: ScanResult): void;
  loadScanResult(letter: string, result: ScanResult): void;
  failScan(error: string): void;
  cancelScan(): void;
  reset(): void;
  setExpanded(path: string, open: boolean): void;
  setSort(column: SortColumn): void;
  setCategoryFilter(category: FileCategory | null): void;
  markDirty(letter: string): void;
  clearDirty(letter: string): void;
  mergeChildren(path: string, children: TreeNode[]): void;
  // `loading`, when given, is a load of the folder's children already sent.
  expandFolder(path: string, loading?: Promise<TreeNode[]>): Promise<void>;
  // `names`: which paths name an item as given (else the loaded tree tells).
  removePaths(paths: readonly string[], names?: (path: string) => boolean): void;
  // The back end's totals after its prune of `deleted` (see refreshTotals).
  refreshTotals(
    summary: ScanResult,
    folders: readonly FolderEntry[],
    deleted: Iterable<string>,
    moved?: readonly FileEntry[],
  ): void;
}

// A deletion's paths leaving the tree on screen, from one version to the
// next: what keeps replies of the version before can carry them over.
export interface TreeRemoval {
  drive: string;
  paths: readonly string[];
  from: number;
  to: number;
}
const removalListeners = new Set<(removal: TreeRemoval) => void>();

export function onTreeRemoval(listener: (removal: TreeRemoval) => void): () => void {
  removalListeners.add(listener);
  return () => removalListeners.delete(listener);
}

const without = <T>(set: ReadonlySet<T>, value: T): ReadonlySet<T> => {
  if (!set.has(value)) return set;
  const next = new Set(set);
  next.delete(value);
  return next;
};
const withValue = <T>(set: ReadonlySet<T>, value: T): ReadonlySet<T> =>
  set.has(value) ? set : new Set([...set, value]);

export const useScanStore = create<ScanState>()((set, get) => ({
  drives: [],
  selectedDrive: null,
  result: null,
  treeVersion: 0,
  phase: 'idle',
  progress: null,
  error: null,
  expanded: new Set(),
  sortColumn: 'size',
  sortDirection: 'desc',
  categoryFilter: null,
  dirtyDrives: new Set(),

  setDrives: (drives) => set({ drives }),
  startScan: (letter) => set({ selectedDrive: letter, phase: 'scanning', progress: null, error: null, result: null }),
  setProgress: (progress) => set({ progress }),
  finishScan: (result) =>
    set((s) => ({
      result,
      treeVersion: s.treeVersion + 1,
      phase: 'done',
      progress: null,
      expanded: new Set([result.root.path]),
      dirtyDrives: s.selectedDrive === null ? s.dirtyDrives : without(s.dirtyDrives, s.selectedDrive),
    })),
  loadScanResult: (letter, result) =>
    set((s) => ({
      selectedDrive: letter,
      result,
      treeVersion: s.treeVersion + 1,
      phase: 'done',
      progress: null,
      error: null,
      expanded: new Set([result.root.path]),
      dirtyDrives: without(s.dirtyDrives, letter),
    })),
  failScan: (error) => set({ phase: 'error', error }),
  cancelScan: () => set({ phase: 'cancelled', progress: null }),
  reset: () =>
    set((s) => ({
      result: null,
      treeVersion: s.treeVersion + 1,
      phase: 'idle',
      progress: null,
      error: null,
      expanded: new Set(),
    })),
  setExpanded: (path, open) => set((s) => ({ expanded: open ? withValue(s.expanded, path) : without(s.expanded, path) })),
  setSort: (column) =>
    set((s) =>
      column === s.sortColumn
        ? { sortDirection: s.sortDirection === 'asc' ? 'desc' : 'asc' }
        : { sortColumn: column, sortDirection: column === 'size' || column === 'fileCount' ? 'desc' : 'asc' },
    ),
  setCategoryFilter: (categoryFilter) => set({ categoryFilter }),
  markDirty: (letter) => set((s) => ({ dirtyDrives: withValue(s.dirtyDrives, letter) })),
  clearDirty: (letter) => set((s) => ({ dirtyDrives: without(s.dirtyDrives, letter) })),
  mergeChildren: (path, children) =>
    set((s) => (s.result ? { result: { ...s.result, root: mergeChildren(s.result.root, path, children) } } : {})),

  // Loads a folder's children on its first opening, then opens it. A failed
  // load leaves it closed and unloaded, so the next opening asks again.
  expandFolder: async (path, loading) => {
    const { result, selectedDrive } = get();
    if (!result || !selectedDrive) return;
    const folder = findLoadedFolder(result.root, path);
    if (folder && folder.hasChildren && !folder.childrenLoaded) {
      try {
        const children = await busyWhile(folderLoadKey(path), loading ?? getFolderChildren(selectedDrive, path));
        mark('quillvane:children-reply');
        get().mergeChildren(path, children);
      } catch (e) {
        console.error('Failed to load folder children:', e);
        return;
      }
    }
    get().setExpanded(path, true);
  },

  removePaths: (paths, names) => {
    const { result, selectedDrive, treeVersion } = get();
    if (!result) return;
    // Told before the new version shows, so that its first fetch knows what
    // left the tree.
    if (selectedDrive !== null)
      for (const listener of removalListeners) listener({ drive: selectedDrive, paths, from: treeVersion, to: treeVersion + 1 });
    set({ result: removePaths(result, paths, names), treeVersion: treeVersion + 1 });
  },

  // The same tree with its totals made right, so no new version: what was
  // computed for the version still holds.
  refreshTotals: (summary, folders, deleted, moved) =>
    set((s) => (s.result ? { result: refreshTotals(s.result, summary, folders, deleted, moved) } : {})),
}));
