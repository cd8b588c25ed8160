// The duplicate report shown for a drive, the settings of the next search,
// the report's freshness and the ticked copies.
import { create } from 'zustand';
import { getSavedDuplicates } from '../bridge/commands';
import { latestOnly } from '../loads';
import type { DuplicateReport } from '../types';
import { useScanStore } from './scanStore';

export const bytesPerMiB = 1_048_576;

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

  loadSaved(drive: string, version: number): Promise<void>;
}

// A search or a saved-report load: only the newest may change the report.
export const duplicateLoads = latestOnly();

export const useDuplicatesStore = create<DuplicatesState>()((set) => ({
  report: null,
  minSizeMB: 1,
  includeSystem: false,
  running: false,
  error: null,
  computedFor: null,
  selectionMode: false,
  selected: new Set(),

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
}));
