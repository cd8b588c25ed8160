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

// `paths` in their order; a set is taken as the chosen ones as it is.
export function planStaging(index: ReadonlyMap<string, Copy>, paths: Iterable<string>, queued: ReadonlyMap<string, unknown>): StagingPlan {
  const chosen: ReadonlySet<string> = paths instanceof Set ? paths : new Set(paths);
  // Each group's keeper, or null when it keeps none.
  const keepers = new Map<DuplicateGroup, string | null>();
  const keeperOf = (group: DuplicateGroup) => {
    let keeper = keepers.get(group);
    if (keeper === undefined) {
      keeper = null;
      for (const { path } of group.files) {
        const inQueue = queued.has(path);
        if (!inQueue && !chosen.has(path)) {
          keeper = null;
          break;
        }
        if (!inQueue) keeper = path;
      }
      keepers.set(group, keeper);
    }
    return keeper;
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
