// One deletion from the confirmation dialog to the end of its bookkeeping.
// A run belongs to the page, not to the dialog that started it: when the
// dialog goes away (its last queued item deleted, a new scan replacing the
// tree) the tree, the back end's cache, the changed-drive marks and the
// queue are still brought in line with what was deleted.
import { deletePermanently, deleteToRecycleBin, pruneCache } from '../bridge/commands';
import { onDeleteProgress, type Release } from '../bridge/events';
import { countMark, mark } from '../perf';
import { useDeletionQueueStore } from '../stores/deletionQueueStore';
import { reportNames, useDuplicatesStore } from '../stores/duplicatesStore';
import { usePrunedStore } from '../stores/prunedStore';
import { useScanStore } from '../stores/scanStore';
import { StagedItems } from '../stores/stagedItems';
import { exactFirst, findLoadedNodes } from '../tree';
import type { DeleteProgress, DeleteResult, FolderEntry, QueueItem } from '../types';
import { foldNested, foldPaths, foldQueue } from './fold';
import { noteRemoved, refreshAfterPrune } from './refresh';

const driveOf = (path: string) => /^([A-Za-z]):/.exec(path)?.[1]?.toUpperCase();

// The deleted paths by drive letter, drives in the order first met; a path
// without one counts as the drive given.
export function byDrive(paths: readonly string[], fallback: string | null): Map<string, string[]> {
  const groups = new Map<string, string[]>();
  for (const path of paths) {
    const drive = driveOf(path) ?? fallback;
    if (!drive) continue;
    const group = groups.get(drive);
    if (group) group.push(path);
    else groups.set(drive, [path]);
  }
  return groups;
}

// Runs that have not ended, each with the prunes it sent.
const unsettled = new Set<Promise<void>>();
let running = 0;

// Null while no deletion runs and none of their prunes is unanswered; else
// settles once every such run and prune has ended.
export function deletionsSettled(): Promise<void> | null {
  if (unsettled.size === 0) return null;
  const wait = async (): Promise<void> => {
    while (unsettled.size > 0) await Promise.all([...unsettled]);
  };
  return wait();
}

// Whether the page knows an item by this path as given: its loaded tree, the
// duplicate report or the queue holds one. A deleted path with a '\' names
// that item, not its twin with '/' in place of the '\'.
function pageNames(root: FolderEntry, paths: readonly string[]): (path: string) => boolean {
  const withBackslash = paths.filter((p) => p.includes('\\'));
  if (withBackslash.length === 0) return () => true;
  const loaded = findLoadedNodes(root, withBackslash);
  const { report } = useDuplicatesStore.getState();
  const inReport = report ? reportNames(report) : () => false;
  const { staged } = useDeletionQueueStore.getState();
  return (path) => loaded.has(path) || inReport(path) || staged.has(path);
}
const asGiven = () => true;

function applyDeleted(deleted: string[], confirmedDrive: string | null): Promise<unknown>[] {
  const scan = useScanStore.getState;
  const groups = byDrive(deleted, confirmedDrive);
  const { selectedDrive, result } = scan();
  const onScreen = selectedDrive && result ? groups.get(selectedDrive) : undefined;
  if (onScreen && selectedDrive && result) {
    const paths = [...exactFirst(onScreen, pageNames(result.root, onScreen))];
    const from = scan().treeVersion;
    scan().removePaths(paths, asGiven);
    noteRemoved(selectedDrive, onScreen, from, scan().treeVersion);
    // The duplicate report of the drive on screen loses the deleted files. It
    // stays current when it matched the tree just before, else stays stale.
    const dupes = useDuplicatesStore.getState();
    const { computedFor } = dupes;
    if (computedFor && computedFor.drive === selectedDrive) {
      const version = scan().treeVersion;
      dupes.removeDeleted(paths, computedFor.version === version - 1 ? version : computedFor.version, asGiven);
    }
  }
  const prunes: Promise<unknown>[] = [];
  for (const [drive, paths] of groups) {
    prunes.push(
      pruneCache(drive, paths)
        .then(
          (moved) => refreshAfterPrune(drive, moved),
          (e: unknown) => console.error('Failed to prune backend cache:', e),
        )
        .finally(() => usePrunedStore.getState().note(drive)),
    );
    scan().markDirty(drive);
  }
  return prunes;
}

// What is sent to the delete command, and what lies inside each of those
// paths. The queue and a dialog's items come folded already (the dialog
// folded them to count them); only bare paths are folded here.
function outerOf(items: readonly string[] | readonly QueueItem[] | StagedItems): {
  list: string[];
  inner: ReadonlyMap<string, readonly { path: string }[]>;
} {
  if (items instanceof StagedItems) {
    const folded = foldQueue(items);
    return folded ? { list: folded.outer.map((o) => o.path), inner: folded.inner } : { list: [...items.keys()], inner: new Map() };
  }
  const { outer, inner } = typeof items[0] === 'string' ? foldPaths(items as readonly string[]) : foldNested(items as readonly QueueItem[]);
  return { list: outer.map((o) => o.path), inner };
}

// Deletes the paths (or items) with the confirmation text and applies the outcome; the
// promise is the delete command's reply, or its failure (then nothing else
// changed). Prunes are sent, not waited for.
export async function runDeletion(
  paths: readonly string[] | readonly QueueItem[] | StagedItems,
  permanent: boolean,
  confirmation: string,
  onProgress?: (progress: DeleteProgress) => void,
): Promise<DeleteResult> {
  const queue = useDeletionQueueStore.getState;
  const confirmedDrive = useScanStore.getState().selectedDrive;
  let finish!: (prunes: Promise<unknown>[]) => void;
  const settled = new Promise<Promise<unknown>[]>((resolve) => (finish = resolve)).then((prunes) => Promise.all(prunes)).then(
    () => undefined,
  );
  unsettled.add(settled);
  void settled.then(() => unsettled.delete(settled));
  running += 1;
  queue().setCommitting(true);

  let release: Release | undefined;
  let prunes: Promise<unknown>[] = [];
  // Counted here and marked once: a mark per event is an entry per file.
  let delivered = 0;
  try {
    if (onProgress) {
      try {
        release = await onDeleteProgress((progress) => {
          delivered += 1;
          onProgress(progress);
        });
      } catch (e) {
        console.warn('Deletion progress unavailable:', e);
      }
    }
    // Items inside another one go with it.
    const { list, inner } = outerOf(paths);
    const result = await (permanent ? deletePermanently(list, confirmation) : deleteToRecycleBin(list, confirmation));
    countMark('quillvane:delete-progress', delivered);
    delivered = 0;
    mark('quillvane:delete-replied');
    const deleted = result.outcomes.filter((o) => o.success).map((o) => o.path);
    if (deleted.length > 0) prunes = applyDeleted(deleted, confirmedDrive);
    // The successes, and what lay inside them, leave the queue in one change.
    const gone = inner.size === 0 ? deleted : [...deleted];
    if (inner.size > 0) for (const path of deleted) for (const held of inner.get(path) ?? []) gone.push(held.path);
    queue().unstageMany(gone);
    return result;
  } finally {
    release?.();
    countMark('quillvane:delete-progress', delivered);
    running -= 1;
    if (running === 0) queue().setCommitting(false);
    finish(prunes);
  }
}
