// Staging copies from the duplicate report without ever queuing every copy
// of a group in one step: when the chosen and already-queued copies would
// cover a group, its last chosen copy that is not queued yet stays.
import type { DuplicateGroup, DuplicateReport, FileEntry, QueueItem } from '../../shared/types';

export interface Copy {
  file: FileEntry;
  group: DuplicateGroup;
}

// Each path of the report with its file and its group.
export function indexReport(report: DuplicateReport | null): ReadonlyMap<string, Copy> {
  const index = new Map<string, Copy>();
  for (const group of report?.groups ?? []) for (const file of group.files) index.set(file.path, { file, group });
  return index;
}

export interface StagingPlan {
  staged: QueueItem[];
  kept: number;
}

export function planStaging(index: ReadonlyMap<string, Copy>, paths: readonly string[], queued: ReadonlyMap<string, unknown>): StagingPlan {
  const chosen = new Set(paths);
  const keepers = new Map<DuplicateGroup, string | null>();
  const keeperOf = (group: DuplicateGroup) => {
    if (!keepers.has(group)) {
      const covered = group.files.every((f) => chosen.has(f.path) || queued.has(f.path));
      const open = group.files.filter((f) => chosen.has(f.path) && !queued.has(f.path));
      keepers.set(group, covered ? (open[open.length - 1]?.path ?? null) : null);
    }
    return keepers.get(group);
  };
  const plan: StagingPlan = { staged: [], kept: 0 };
  for (const path of paths) {
    const copy = index.get(path);
    if (!copy) continue;
    if (keeperOf(copy.group) === path) plan.kept += 1;
    else plan.staged.push({ path, name: copy.file.name, size: copy.file.size, isFolder: false });
  }
  return plan;
}

export function stagingMessage({ staged, kept }: StagingPlan): string {
  return kept > 0
    ? `Staged ${staged.length}. Kept ${kept} file${kept === 1 ? '' : 's'} so every group still has one copy.`
    : `Staged ${staged.length} for deletion. Review them in the deletion queue.`;
}
