// The duplicate report shown for a drive, the settings of the next search,
// the report's freshness and the ticked copies.
import { create } from 'zustand';
import { findDuplicates, getSavedDuplicates } from '../bridge/commands';
import { errorText } from '../errors';
import { latestOnly } from '../loads';
import { mark } from '../perf';
import { exactFirst } from '../tree';
import type { DuplicateReport } from '../types';
import { useScanStore } from './scanStore';

export const bytesPerMiB = 1_048_576;
export const limitGroups = 500;

export interface ReportOwner {
  drive: string;
  version: number;
}

export interface DuplicatesState {
  report: DuplicateReport | null;
  minSizeMB: number;
  includeSystem: boolean;
  running: boolean;
  error: string | null;
  computedFor: ReportOwner | null;
  selectionMode: boolean;
  selected: ReadonlySet<string>;

  setMinSizeMB(n: number): void;
  setIncludeSystem(flag: boolean): void;
  setSelectionMode(flag: boolean): void;
  toggleSelected(path: string): void;
  clearSelected(): void;
  run(drive: string, version: number): Promise<void>;
  loadSaved(drive: string, version: number): Promise<void>;
  // `names`: which paths name an item as given (else the report tells).
  removeDeleted(paths: readonly string[], version: number, names?: (path: string) => boolean): void;
}

// The byte count sent for a minimum in MiB: the nearest integer, halves up.
export const minSizeBytes = (mb: number) => Math.floor(mb * bytesPerMiB + 0.5);

// A report belongs to one drive and one tree; any other makes it stale.
export const isOutOfDate = (computedFor: ReportOwner | null, drive: string | null, version: number) =>
  computedFor !== null && (computedFor.drive !== drive || computedFor.version !== version);

// A report of only the top groups whose every group a clean-up took away:
// the groups after those were never listed, so it no longer says what the
// drive holds.
export const shownGroupsCleared = (report: DuplicateReport | null) => report !== null && report.truncated && report.groups.length === 0;

const bare = (path: string) => path.replace(/\/+$/, '');

// Whether a path names a file of the report or a folder holding one.
export function reportNames(report: DuplicateReport): (path: string) => boolean {
  let held: Set<string> | null = null;
  return (path) => {
    if (!held) {
      held = new Set();
      for (const group of report.groups)
        for (const { path: p } of group.files) {
          held.add(p);
          for (let cut = p.lastIndexOf('/'); cut > 0; cut = p.lastIndexOf('/', cut - 1)) held.add(p.slice(0, cut));
        }
    }
    return held.has(bare(path));
  };
}

// Whether a path is one of the deleted ones or lies inside one. A deleted
// path is taken as given when it has no '\' or `names` says it names an
// item, else in its '\'-as-'/' form; letter case counts.
export function deletedTest(paths: readonly string[], names: (path: string) => boolean = () => false): (path: string) => boolean {
  const gone = new Set<string>();
  for (const p of exactFirst(paths, names)) gone.add(bare(p));
  return (path) => {
    const p = bare(path);
    if (gone.has(p)) return true;
    for (let cut = p.lastIndexOf('/'); cut > 0; cut = p.lastIndexOf('/', cut - 1)) {
      if (gone.has(p.slice(0, cut))) return true;
    }
    return false;
  };
}

// The report without the deleted files: groups lose them, their waste and
// the totals shrink (never below 0), and groups of fewer than two go.
export function withoutDeleted(report: DuplicateReport, isDeleted: (path: string) => boolean): DuplicateReport {
  let { totalWasted, redundantFiles } = report;
  let touched = false;
  const groups = [];
  for (const group of report.groups) {
    const survivors = group.files.filter((f) => !isDeleted(f.path));
    if (survivors.length === group.files.length) {
      groups.push(group);
      continue;
    }
    touched = true;
    const redundant = Math.max(survivors.length - 1, 0);
    const wasted = group.size * redundant;
    totalWasted = Math.max(totalWasted - (group.wasted - wasted), 0);
    redundantFiles = Math.max(redundantFiles - (group.files.length - 1 - redundant), 0);
    if (survivors.length >= 2) groups.push({ ...group, files: survivors, wasted });
  }
  return touched ? { ...report, groups, totalWasted, redundantFiles } : report;
}

// A search or a saved-report load: only the newest may change the report.
export const duplicateLoads = latestOnly();
// Searches alone: only the newest one ends `running`.
const searches = latestOnly();

export const useDuplicatesStore = create<DuplicatesState>()((set, get) => ({
  report: null,
  minSizeMB: 1,
  includeSystem: false,
  running: false,
  error: null,
  computedFor: null,
  selectionMode: false,
  selected: new Set(),

  setMinSizeMB: (minSizeMB) => set({ minSizeMB }),
  setIncludeSystem: (includeSystem) => set({ includeSystem }),
  setSelectionMode: (flag) => set(flag ? { selectionMode: true } : { selectionMode: false, selected: new Set() }),
  toggleSelected: (path) =>
    set((s) => {
      const selected = new Set(s.selected);
      if (!selected.delete(path)) selected.add(path);
      return { selected };
    }),
  clearSelected: () => set({ selected: new Set() }),

  // A reply that a later search or saved-report load overtook changes nothing.
  run: async (drive, version) => {
    const current = duplicateLoads.next();
    const newest = searches.next();
    const { minSizeMB, includeSystem } = get();
    set({ running: true, error: null });
    try {
      const report = await findDuplicates(drive, minSizeBytes(minSizeMB), limitGroups, includeSystem);
      mark('quillvane:duplicates-reply');
      if (current()) set({ report, computedFor: { drive, version }, selectionMode: false, selected: new Set() });
    } catch (e) {
      if (current()) set({ error: errorText(e) });
    } finally {
      if (newest()) set({ running: false });
    }
  },

  // The drive's saved report, right after its snapshot was loaded. A reply
  // for a drive or tree that is no longer shown is dropped.
  loadSaved: async (drive, version) => {
    const current = duplicateLoads.next();
    let saved;
    try {
      saved = await getSavedDuplicates(drive);
    } catch {
      return;
    }
    const { selectedDrive, treeVersion } = useScanStore.getState();
    if (!current() || selectedDrive !== drive || treeVersion !== version) return;
    if (saved) {
      set({
        report: saved.report,
        minSizeMB: saved.minSize / bytesPerMiB,
        includeSystem: saved.includeSystem ?? false,
        computedFor: { drive, version },
        selectionMode: false,
        selected: new Set(),
        error: null,
      });
    } else {
      set({ report: null, computedFor: null, selectionMode: false, selected: new Set() });
    }
  },

  removeDeleted: (paths, version, names) => {
    const { report, computedFor, selected } = get();
    if (!report || !computedFor) return;
    const isDeleted = deletedTest(paths, names ?? reportNames(report));
    set({
      report: withoutDeleted(report, isDeleted),
      computedFor: { ...computedFor, version },
      selected: new Set([...selected].filter((p) => !isDeleted(p))),
    });
  },
}));
