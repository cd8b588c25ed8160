import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../../test-support/fakeBridge';
import { file, folder, scanResult, unopened } from '../../../test-support/records';
import { fail } from '../../../test-support/standin';
import { findLoadedFolder } from '../tree';
import { onTreeRemoval, useScanStore, type ScanState, type TreeRemoval } from './scanStore';

const store = () => useScanStore.getState();
const progress = { filesScanned: 3, foldersScanned: 1, totalSizeSoFar: 10, currentPath: 'C:/a', elapsedMs: 5 };
const result = scanResult(folder('C:/', [unopened('C:/a'), folder('C:/empty', [], { childrenLoaded: false }), file('C:/f', 4)]));

let bridge: FakeBridge;
beforeEach(() => {
  useScanStore.setState(useScanStore.getInitialState(), true);
  bridge = installFakeBridge();
});

const pick = (s: ScanState) => ({
  selectedDrive: s.selectedDrive,
  phase: s.phase,
  progress: s.progress,
  error: s.error,
  result: s.result,
  treeVersion: s.treeVersion,
  expanded: [...s.expanded],
  dirty: [...s.dirtyDrives],
});

describe('the scan phases', () => {
  // From a store showing C with progress, an open folder and dirty C and D.
  const busy = () => {
    useScanStore.setState({
      selectedDrive: 'C',
      phase: 'scanning',
      progress,
      error: 'old',
      result,
      treeVersion: 4,
      expanded: new Set(['C:/', 'C:/a']),
      dirtyDrives: new Set(['C', 'D']),
    });
  };
  it.each<[string, () => void, Partial<ReturnType<typeof pick>>]>([
    [
      'startScan clears the result and keeps expansion, version and marks',
      () => store().startScan('D'),
      { selectedDrive: 'D', phase: 'scanning', progress: null, error: null, result: null, treeVersion: 4, expanded: ['C:/', 'C:/a'], dirty: ['C', 'D'] },
    ],
    [
      'finishScan opens only the root and clears the drive mark',
      () => store().finishScan(result),
      { phase: 'done', progress: null, error: 'old', result, treeVersion: 5, expanded: ['C:/'], dirty: ['D'] },
    ],
    [
      'loadScanResult selects the drive and clears its mark',
      () => store().loadScanResult('D', result),
      { selectedDrive: 'D', phase: 'done', progress: null, error: null, treeVersion: 5, expanded: ['C:/'], dirty: ['C'] },
    ],
    ['failScan keeps the last progress', () => store().failScan('Drive E: is not available'), { phase: 'error', error: 'Drive E: is not available', progress, result }],
    ['cancelScan clears the progress', () => store().cancelScan(), { phase: 'cancelled', progress: null, result }],
    [
      'reset drops the result and keeps drive, marks and sort',
      () => store().reset(),
      { selectedDrive: 'C', phase: 'idle', result: null, treeVersion: 5, expanded: [], dirty: ['C', 'D'], error: null },
    ],
  ])('%s', (_, act, want) => {
    busy();
    act();
    expect(pick(store())).toMatchObject(want);
  });

  it('keeps dirty drives in the order they were first marked', () => {
    for (const d of ['D', 'C', 'D']) store().markDirty(d);
    store().clearDirty('X');
    expect([...store().dirtyDrives]).toEqual(['D', 'C']);
  });
});

describe('sorting', () => {
  it('flips a repeated key and starts counts descending, texts ascending', () => {
    const seen: string[] = [];
    for (const key of ['modified', 'modified', 'fileCount', 'size', 'size', 'name'] as const) {
      store().setSort(key);
      seen.push(`${store().sortColumn} ${store().sortDirection}`);
    }
    expect(seen).toEqual(['modified asc', 'modified desc', 'fileCount desc', 'size desc', 'size asc', 'name asc']);
  });
});

describe('opening folders', () => {
  beforeEach(() => store().loadScanResult('C', result));

  it('loads an unloaded folder once, merges it and opens it', async () => {
    bridge.script.on('get_folder_children', [file('C:/a/x', 1)]);
    const version = store().treeVersion;
    await store().expandFolder('C:/a');
    expect(bridge.script.sent('get_folder_children')).toEqual([{ cmd: 'get_folder_children', args: { driveLetter: 'C', path: 'C:/a' } }]);
    expect(findLoadedFolder(store().result!.root, 'C:/a')).toMatchObject({ childrenLoaded: true, hasChildren: true });
    expect(store().expanded.has('C:/a')).toBe(true);
    expect(store().treeVersion).toBe(version);
    await store().expandFolder('C:/a');
    expect(bridge.script.sent('get_folder_children')).toHaveLength(1);
  });

  it.each(['C:/empty', 'C:/nowhere'])('opens %s without a request', async (path) => {
    await store().expandFolder(path);
    expect(bridge.script.calls).toEqual([]);
    expect(store().expanded.has(path)).toBe(true);
  });

  it('a failed load leaves the folder closed and unloaded', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    bridge.script.on('get_folder_children', fail('Folder not found: C:/a'));
    await store().expandFolder('C:/a');
    expect(error).toHaveBeenCalledWith('Failed to load folder children:', 'Folder not found: C:/a');
    expect(store().expanded.has('C:/a')).toBe(false);
    expect(findLoadedFolder(store().result!.root, 'C:/a')!.childrenLoaded).toBe(false);
    error.mockRestore();
  });

  it('removePaths advances the version even when nothing matched', () => {
    const version = store().treeVersion;
    store().removePaths(['C:/none']);
    expect(store().treeVersion).toBe(version + 1);
    store().reset();
    const idle = store().treeVersion;
    store().removePaths(['C:/f']);
    expect(store().treeVersion).toBe(idle);
 
  });

  it('removePaths tells the removal from one version to the next before the next shows', () => {
    const told: [TreeRemoval, number][] = [];
    const stop = onTreeRemoval((removal) => told.push([removal, store().treeVersion]));
    const version = store().treeVersion;
    store().removePaths(['C:/f']);
    store().reset();
    store().removePaths(['C:/f']);
    stop();
    expect(told).toEqual([[{ drive: 'C', paths: ['C:/f'], from: version, to: version + 1 }, version]]);
  });
});
