import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, settle, type FakeBridge } from '../../../test-support/fakeBridge';
import { file, folder, scanResult, unopened } from '../../../test-support/records';
import { deferred, fail } from '../../../test-support/standin';
import { useDeletionQueueStore } from '../stores/deletionQueueStore';
import { useDuplicatesStore } from '../stores/duplicatesStore';
import { useScanStore } from '../stores/scanStore';
import type { DeleteResult, QueueItem } from '../types';
import { findLoadedFolder } from '../tree';
import { byDrive, deletionsSettled, runDeletion } from './run';

const scan = () => useScanStore.getState();
const queue = () => useDeletionQueueStore.getState();
const item = (path: string, over: Partial<QueueItem> = {}): QueueItem => ({ path, name: path, size: 1, isFolder: false, ...over });
const outcome = (path: string, error?: string) => ({ path, success: !error, error: error ?? null });
const reply = (...outcomes: ReturnType<typeof outcome>[]): DeleteResult => ({ outcomes, totalFreed: 0 });

let bridge: FakeBridge;
beforeEach(() => {
  useScanStore.setState(useScanStore.getInitialState(), true);
  useDeletionQueueStore.setState(useDeletionQueueStore.getInitialState(), true);
  useDuplicatesStore.setState(useDuplicatesStore.getInitialState(), true);
  bridge = installFakeBridge({ prune_cache: [], get_cached_scan: null });
  scan().loadScanResult('C', scanResult(folder('C:/', [file('C:/a', 10), file('C:/b', 20), file('C:/c', 30)])));
  for (const p of ['C:/a', 'C:/b', 'D:/x', 'C:/keep']) queue().stage(item(p));
});

describe('a deletion run', () => {
  it('applies the successes only: tree, prune, mark, queue, in that order', async () => {
    bridge.script.on('delete_to_recycle_bin', reply(outcome('C:/a'), outcome('C:/b', 'Access is denied.')));
    const version = scan().treeVersion;
    const got = await runDeletion(['C:/a', 'C:/b'], false, 'User confirmed');
    expect(got.outcomes).toHaveLength(2);
    expect(bridge.script.sent('delete_to_recycle_bin', 'prune_cache')).toEqual([
      { cmd: 'delete_to_recycle_bin', args: { paths: ['C:/a', 'C:/b'], confirmation: 'User confirmed' } },
      { cmd: 'prune_cache', args: { driveLetter: 'C', paths: ['C:/a'] } },
    ]);
    expect(scan().result!.root.children.map((c) => c.path)).toEqual(['C:/b', 'C:/c']);
    expect(scan().treeVersion).toBe(version + 1);
    expect([...scan().dirtyDrives]).toEqual(['C']);
    expect([...queue().staged.keys()]).toEqual(['C:/b', 'D:/x', 'C:/keep']);
    expect(queue().committing).toBe(false);
  });

  it('sends a folder without what lies inside it, and takes them all out of the queue in one change', async () => {
    scan().loadScanResult('C', scanResult(folder('C:/', [folder('C:/d', [file('C:/d/x', 1), file('C:/d/y', 2)]), file('C:/e', 4)])));
    queue().clear();
    queue().stageMany(['C:/d', 'C:/d/x', 'C:/d/y', 'C:/e', 'C:/f'].map((p) => item(p)));
    bridge.script.on('delete_to_recycle_bin', ({ paths }: Record<string, unknown>) => reply(...(paths as string[]).map((p) => outcome(p))));
    let changes = 0;
    const stop = useDeletionQueueStore.subscribe((now, before) => void (now.staged !== before.staged && (changes += 1)));
    const got = await runDeletion(['C:/d/x', 'C:/d', 'C:/d/y', 'C:/e'], false, 'ok');
    stop();
    expect(bridge.script.sent('delete_to_recycle_bin').map((c) => c.args.paths)).toEqual([['C:/d', 'C:/e']]);
    expect(got.outcomes.every((o) => o.success)).toBe(true);
    expect(bridge.script.sent('prune_cache').map((c) => c.args)).toEqual([{ driveLetter: 'C', paths: ['C:/d', 'C:/e'] }]);
    expect([...queue().staged.keys()]).toEqual(['C:/f']);
    expect(changes).toBe(1);
    expect(scan().result!.root.totalSize).toBe(0);
  });

  it('groups the deleted paths by drive: each drive pruned and marked, the tree only for the drive on screen', async () => {
    bridge.script.on('delete_permanently', reply(outcome('D:/x'), outcome('C:/a'), outcome('e:/y/z'), outcome('D:/w')));
    const version = scan().treeVersion;
    await runDeletion(['D:/x', 'C:/a', 'e:/y/z', 'D:/w'], true, 'typed');
    expect(bridge.script.sent('prune_cache').map((c) => c.args)).toEqual([
      { driveLetter: 'D', paths: ['D:/x', 'D:/w'] },
      { driveLetter: 'C', paths: ['C:/a'] },
      { driveLetter: 'E', paths: ['e:/y/z'] },
    ]);
    expect([...scan().dirtyDrives]).toEqual(['D', 'C', 'E']);
    expect(scan().treeVersion).toBe(version + 1);
    expect(scan().result!.root.totalSize).toBe(50);
  });

  it('leaves the tree alone when none of the drive on screen was deleted', async () => {
    bridge.script.on('delete_to_recycle_bin', reply(outcome('D:/x')));
    const version = scan().treeVersion;
    await runDeletion(['D:/x'], false, 'ok');
    expect(scan().treeVersion).toBe(version);
    expect([...scan().dirtyDrives]).toEqual(['D']);
    expect(byDrive(['odd', 'C:/a'], 'F')).toEqual(new Map([['F', ['odd']], ['C', ['C:/a']]]));
  });

  it('a failed command changes nothing and ends the commit', async () => {
    bridge.script.on('delete_to_recycle_bin', fail('The shell is gone'));
    const version = scan().treeVersion;
    await expect(runDeletion(['C:/a'], false, 'ok')).rejects.toBe('The shell is gone');
    expect(scan().treeVersion).toBe(version);
    expect(bridge.script.names('prune_cache')).toEqual([]);
    expect(queue().staged.size).toBe(4);
    expect(queue().committing).toBe(false);
    expect(deletionsSettled()).toBeNull();
  });

  it('commits while it runs, reports progress, and settles only once its prunes have answered', async () => {
    const answer = deferred();
    const prune = deferred();
    bridge.script.on('delete_to_recycle_bin', () => answer.promise).on('prune_cache', () => prune.promise);
    const seen: number[] = [];
    const run = runDeletion(['C:/a'], false, 'ok', (p) => seen.push(p.processed));
    await settle();
    expect(queue().committing).toBe(true);
    bridge.page.emit('delete-progress', { processed: 0, total: 1, currentPath: 'C:/a' });
    answer.resolve(reply(outcome('C:/a')));
    await run;
    expect(seen).toEqual([0]);
    expect(bridge.page.listenerCount('delete-progress')).toBe(0);
    expect(queue().committing).toBe(false);
    const settled = deletionsSettled();
    expect(settled).not.toBeNull();
    let done = false;
    void settled!.then(() => (done = true));
    await settle();
    expect(done).toBe(false);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    prune.reject('cache lock poisoned');
    await settled;
    expect(error).toHaveBeenCalledWith('Failed to prune backend cache:', 'cache lock poisoned');
    error.mockRestore();
    expect(deletionsSettled()).toBeNull();
  });

  it('takes the deleted files out of the duplicate report of the drive on screen; a current report stays current', async () => {
    const group = (...paths: string[]) => ({ size: 10, wasted: 10 * (paths.length - 1), files: paths.map((p) => file(p, 10)) });
    const report = { groups: [group('C:/a', 'C:/b', 'C:/c')], totalWasted: 20, redundantFiles: 2, truncated: false };
    const owner = () => useDuplicatesStore.getState().computedFor;
    bridge.script.on('delete_to_recycle_bin', reply(outcome('C:/a'), outcome('D:/x')));
    const now = scan().treeVersion;
    useDuplicatesStore.setState({ report, computedFor: { drive: 'C', version: now } });
    await runDeletion(['C:/a', 'D:/x'], false, 'ok');
    expect(owner()).toEqual({ drive: 'C', version: now + 1 });
    expect(useDuplicatesStore.getState().report).toMatchObject({ totalWasted: 10, redundantFiles: 1 });

    useDuplicatesStore.setState({ computedFor: { drive: 'C', version: 0 } });
    bridge.script.on('delete_to_recycle_bin', reply(outcome('C:/b')));
    await runDeletion(['C:/b'], false, 'ok');
    expect(owner()).toEqual({ drive: 'C', version: 0 });
    expect(useDuplicatesStore.getState().report!.groups).toEqual([]);

    const other = { ...report, groups: [group('C:/c', 'C:/d')] };
    useDuplicatesStore.setState({ report: other, computedFor: { drive: 'D', version: scan().treeVersion } });
    bridge.script.on('delete_to_recycle_bin', reply(outcome('C:/c')));
    await runDeletion(['C:/c'], false, 'ok');
    expect(useDuplicatesStore.getState().report).toBe(other);
  });
});

describe('a deleted name holding a backslash', () => {
  it('leaves its twin with a slash in the tree and the duplicate report when the queue held it as given', async () => {
    const twin = 'C:/q/one';
    scan().loadScanResult('C', scanResult(folder('C:/', [folder('C:/q', [file(twin, 10)]), file('C:/r', 10)])));
    const group = { size: 10, wasted: 10, files: [file(twin, 10), file('C:/r', 10)] };
    useDuplicatesStore.setState({ report: { groups: [group], totalWasted: 10, redundantFiles: 1, truncated: false }, computedFor: { drive: 'C', version: scan().treeVersion } });
    // Staged by an assistant from the back end's tree, never loaded here.
    queue().stage(item('C:/q\\one', { source: 'ai' }));
    bridge.script.on('delete_to_recycle_bin', reply(outcome('C:/q\\one')));
    await runDeletion(['C:/q\\one'], false, 'ok');
    expect(findLoadedFolder(scan().result!.root, 'C:/q')!.children.map((c) => c.path)).toEqual([twin]);
    expect(useDuplicatesStore.getState().report!.groups).toEqual([group]);
    // A path in the Windows form that names nothing here is its slash form.
    bridge.script.on('delete_to_recycle_bin', reply(outcome('C:\\q\\one')));
    await runDeletion(['C:\\q\\one'], false, 'ok');
    expect(findLoadedFolder(scan().result!.root, 'C:/q')!.children).toEqual([]);
    expect(useDuplicatesStore.getState().report!.groups).toEqual([]);
  });
});

describe('the totals after deleting what the page never loaded', () => {
  // C:/Temp is open and holds the unopened C:/Temp/deep; C:/Users and
  // C:/Other were never opened.
  const loaded = () =>
    scanResult(
      folder('C:/', [
        folder('C:/Temp', [file('C:/Temp/a', 100), unopened('C:/Temp/deep', { totalSize: 60, allocatedSize: 60, fileCount: 3 })]),
        unopened('C:/Users', { totalSize: 5000, allocatedSize: 5000, fileCount: 7, subfolderCount: 2 }),
        unopened('C:/Other', { totalSize: 9, allocatedSize: 9, fileCount: 1 }),
      ]),
      { categoryTotals: [{ category: 'other', totalSize: 5169, allocatedSize: 5169, fileCount: 12 }] },
    );
  const categoryTotals = [{ category: 'other' as const, totalSize: 4129, allocatedSize: 4129, fileCount: 7 }];
  // The cached scan after the prune, as get_cached_scan answers it.
  const pruned = scanResult(
    folder('C:/', [
      unopened('C:/Temp', { totalSize: 120, allocatedSize: 120, fileCount: 2, subfolderCount: 1 }),
      unopened('C:/Users', { totalSize: 4000, allocatedSize: 4000, fileCount: 4, subfolderCount: 2 }),
      unopened('C:/Other', { totalSize: 9, allocatedSize: 9, fileCount: 1 }),
    ]),
    { driveUsed: 598_960, driveFree: 401_040, categoryTotals, largestFiles: [file('C:/Users/big', 3000)] },
  );
  const deep = unopened('C:/Temp/deep', { totalSize: 20, allocatedSize: 20, fileCount: 1 });
  const gone = ['C:/Users/x1', 'C:/Users/ann/x2', 'C:/Users/ann/x3', 'C:/Temp/deep/y1', 'C:/Temp/deep/y2'];

  beforeEach(() => {
    scan().loadScanResult('C', loaded());
    bridge.script
      .on('delete_to_recycle_bin', ({ paths }: Record<string, unknown>) => reply(...(paths as string[]).map((p) => outcome(p))))
      .on('get_cached_scan', pruned)
      .on('get_subtree', ({ path }: Record<string, unknown>) => (path === deep.path ? deep : fail(`Folder not found: ${String(path)}`)));
  });

  it('asks once for the summary and once per deeper unopened folder on the way, then sums the ancestors and counts again', async () => {
    const version = scan().treeVersion;
    await runDeletion(gone, false, 'ok');
    await deletionsSettled();
    expect(bridge.script.sent('prune_cache', 'get_cached_scan', 'get_subtree')).toEqual([
      { cmd: 'prune_cache', args: { driveLetter: 'C', paths: gone } },
      { cmd: 'get_cached_scan', args: { driveLetter: 'C' } },
      { cmd: 'get_subtree', args: { driveLetter: 'C', path: 'C:/Temp/deep', maxDepth: 0 } },
    ]);
    const { result } = scan();
    expect(findLoadedFolder(result!.root, 'C:/Users')).toMatchObject({ totalSize: 4000, fileCount: 4 });
    expect(findLoadedFolder(result!.root, 'C:/Temp')).toMatchObject({ totalSize: 120, fileCount: 2 });
    // What the status bar shows.
    expect([result!.root.totalSize, result!.root.fileCount, result!.root.subfolderCount]).toEqual([4129, 7, 6]);
    expect(result).toMatchObject({ driveUsed: 598_960, driveFree: 401_040, categoryTotals, largestFiles: pruned.largestFiles });
    // Only the deletion made a new version: the duplicate report and the heat maps' replies stay current.
    expect(scan().treeVersion).toBe(version + 1);
  });

  it('leaves the totals as they were when the prune failed or the tree was replaced meanwhile', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    bridge.script.on('prune_cache', fail('cache lock poisoned'));
    await runDeletion(gone.slice(0, 1), false, 'ok');
    await deletionsSettled();
    expect(bridge.script.names('get_cached_scan')).toEqual([]);
    expect(findLoadedFolder(scan().result!.root, 'C:/Users')!.totalSize).toBe(5000);
    error.mockRestore();

    const prune = deferred();
    bridge.script.on('prune_cache', () => prune.promise);
    await runDeletion(gone, false, 'ok');
    scan().loadScanResult('C', loaded());
    prune.resolve([]);
    await deletionsSettled();
    expect(findLoadedFolder(scan().result!.root, 'C:/Users')!.totalSize).toBe(5000);
  });

  it('a refresh overtaken by a later deletion gives way to that one’s, which covers both', async () => {
    const first = deferred();
    let prunes = 0;
    bridge.script.on('prune_cache', () => (prunes++ === 0 ? first.promise : []));
    const summary = deferred();
    let summaries = 0;
    bridge.script.on('get_cached_scan', () => (summaries++ === 0 ? summary.promise : pruned));
    await runDeletion(gone.slice(0, 3), false, 'ok');
    first.resolve([]);
    await settle();
    await runDeletion(gone.slice(3), false, 'ok');
    summary.resolve(scanResult(folder('C:/', [unopened('C:/Users', { totalSize: 1 })])));
    await deletionsSettled();
    expect(bridge.script.sent('get_subtree').map((c) => c.args.path)).toEqual(['C:/Temp/deep']);
    expect(findLoadedFolder(scan().result!.root, 'C:/Users')!.totalSize).toBe(4000);
    expect(findLoadedFolder(scan().result!.root, 'C:/Temp')!.totalSize).toBe(120);
  });
});

describe('the totals after deleting the link that held a file’s blocks', () => {
  // C:/a/big and C:/b/link are two links of one file; the first holds its
  // blocks. Both folders are open.
  const loaded = () =>
    scanResult(
      folder('C:/', [
        folder('C:/a', [file('C:/a/big', 4096), file('C:/a/small', 10)]),
        folder('C:/b', [file('C:/b/link', 4096, { allocatedSize: 0 })]),
      ]),
    );
  const summary = scanResult(
    folder('C:/', [unopened('C:/a', { totalSize: 10, allocatedSize: 10, fileCount: 1 }), unopened('C:/b', { totalSize: 4096, allocatedSize: 4096, fileCount: 1 })]),
    { driveUsed: 600_000, driveFree: 400_000 },
  );
  const holder = folder('C:/b', [file('C:/b/link', 4096, { allocatedSize: 4096 })]);

  beforeEach(() => {
    scan().loadScanResult('C', loaded());
    bridge.script
      .on('delete_to_recycle_bin', ({ paths }: Record<string, unknown>) => reply(...(paths as string[]).map((p) => outcome(p))))
      .on('get_cached_scan', summary)
      .on('get_subtree', holder);
  });

  const expectCacheFigures = () => {
    const { result } = scan();
    expect(findLoadedFolder(result!.root, 'C:/b')!.children[0]).toMatchObject({ path: 'C:/b/link', allocatedSize: 4096 });
    expect(findLoadedFolder(result!.root, 'C:/b')!.allocatedSize).toBe(4096);
    expect(result!.root.allocatedSize).toBe(4096 + 10);
    // The drive freed nothing: the page's own guess is replaced.
    expect(result).toMatchObject({ driveUsed: 600_000, driveFree: 400_000 });
  };

  it('reads the folder holding the file that took the blocks over, at depth 1', async () => {
    bridge.script.on('prune_cache', ['C:/b/link']);
    await runDeletion(['C:/a/big'], false, 'ok');
    await deletionsSettled();
    expect(bridge.script.sent('get_subtree').map((c) => c.args)).toEqual([{ driveLetter: 'C', path: 'C:/b', maxDepth: 1 }]);
    expectCacheFigures();
  });

  it('a later deletion’s refresh does not drop a file an earlier prune named', async () => {
    const first = deferred();
    let prunes = 0;
    bridge.script.on('prune_cache', () => (prunes++ === 0 ? first.promise : []));
    await runDeletion(['C:/a/big'], false, 'ok');
    await runDeletion(['C:/a/small'], false, 'ok');
    await settle();
    first.resolve(['C:/b/link']);
    await deletionsSettled();
    expect(findLoadedFolder(scan().result!.root, 'C:/a')!.children).toEqual([]);
    expect(findLoadedFolder(scan().result!.root, 'C:/b')!.children[0]).toMatchObject({ allocatedSize: 4096 });
  });
});
