import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, settle, type FakeBridge } from '../../../test-support/fakeBridge';
import { file, folder, scanResult } from '../../../test-support/records';
import { deferred, fail } from '../../../test-support/standin';
import type { DuplicateGroup, DuplicateReport } from '../types';
import { deletedTest, isOutOfDate, minSizeBytes, shownGroupsCleared, useDuplicatesStore, withoutDeleted } from './duplicatesStore';
import { useScanStore } from './scanStore';

const report: DuplicateReport = { groups: [], totalWasted: 10, redundantFiles: 1, truncated: false };
const dupes = () => useDuplicatesStore.getState();
let bridge: FakeBridge;

beforeEach(() => {
  useDuplicatesStore.setState(useDuplicatesStore.getInitialState(), true);
  useScanStore.setState(useScanStore.getInitialState(), true);
  useScanStore.getState().loadScanResult('C', scanResult(folder('C:/')));
  bridge = installFakeBridge();
});

describe('loading the saved duplicate report', () => {
  it('takes the report with its settings and leaves selection mode', async () => {
    useDuplicatesStore.setState({ selectionMode: true, selected: new Set(['C:/x']), error: 'old' });
    bridge.script.on('get_saved_duplicates', { minSize: 10_485_760, report, includeSystem: true });
    await dupes().loadSaved('C', 1);
    expect(bridge.script.calls).toEqual([{ cmd: 'get_saved_duplicates', args: { driveLetter: 'C' } }]);
    expect(dupes()).toMatchObject({
      report,
      minSizeMB: 10,
      includeSystem: true,
      computedFor: { drive: 'C', version: 1 },
      selectionMode: false,
      error: null,
    });
    expect(dupes().selected.size).toBe(0);
  });

  it('an older file without the system flag reads as false; none clears the report only', async () => {
    bridge.script.on('get_saved_duplicates', { minSize: 0, report });
    await dupes().loadSaved('C', 1);
    expect(dupes()).toMatchObject({ includeSystem: false, minSizeMB: 0 });
    useDuplicatesStore.setState({ error: 'kept', minSizeMB: 100 });
    bridge.script.on('get_saved_duplicates', null);
    await dupes().loadSaved('C', 1);
    expect(dupes()).toMatchObject({ report: null, computedFor: null, error: 'kept', minSizeMB: 100 });
  });

  it('changes nothing on a failure, and drops a reply for a tree no longer shown', async () => {
    useDuplicatesStore.setState({ report });
    bridge.script.on('get_saved_duplicates', fail('broken'));
    await dupes().loadSaved('C', 1);
    expect(dupes().report).toBe(report);

    const late = deferred();
    bridge.script.on('get_saved_duplicates', () => late.promise);
    const loading = dupes().loadSaved('C', 1);
    await settle();
    useScanStore.getState().loadScanResult('D', scanResult(folder('D:/')));
    late.resolve(null);
    await loading;
    expect(dupes().report).toBe(report);
  });
});

const group = (size: number, ...paths: string[]): DuplicateGroup => ({
  size,
  wasted: size * (paths.length - 1),
  files: paths.map((p) => file(p, size)),
});
const reportOf = (...groups: DuplicateGroup[]): DuplicateReport => ({
  groups,
  totalWasted: groups.reduce((n, g) => n + g.wasted, 0),
  redundantFiles: groups.reduce((n, g) => n + g.files.length - 1, 0),
  truncated: true,
});

describe('searching', () => {
  it('sends the settings, takes the reply with its owner and leaves selection mode', async () => {
    useDuplicatesStore.setState({ minSizeMB: 10, includeSystem: true, selectionMode: true, selected: new Set(['C:/x']), error: 'old' });
    const answer = deferred();
    bridge.script.on('find_duplicates', () => answer.promise);
    const searching = dupes().run('C', 1);
    expect(dupes()).toMatchObject({ running: true, error: null });
    answer.resolve(report);
    await searching;
    expect(bridge.script.sent('find_duplicates').map((c) => c.args)).toEqual([
      { driveLetter: 'C', minSize: 10_485_760, limitGroups: 500, includeSystem: true },
    ]);
    expect(dupes()).toMatchObject({ report, running: false, computedFor: { drive: 'C', version: 1 }, selectionMode: false });
    expect(dupes().selected.size).toBe(0);
  });

  it('a failure keeps the report and its owner and shows the text', async () => {
    useDuplicatesStore.setState({ report, computedFor: { drive: 'C', version: 0 } });
    bridge.script.on('find_duplicates', fail('No scan cached for drive C:'));
    await dupes().run('C', 1);
    expect(dupes()).toMatchObject({ report, computedFor: { drive: 'C', version: 0 }, running: false, error: 'No scan cached for drive C:' });
  });

  it('a saved report loaded while a search runs wins over the late search reply', async () => {
    const answer = deferred();
    bridge.script.on('find_duplicates', () => answer.promise);
    const saved = reportOf(group(5, 'C:/s1', 'C:/s2'));
    bridge.script.on('get_saved_duplicates', { minSize: 0, report: saved });
    const searching = dupes().run('C', 1);
    await dupes().loadSaved('C', 1);
    answer.resolve(report);
    await searching;
    expect(dupes()).toMatchObject({ report: saved, running: false });
  });

  it.each([
    [0, 0],
    [1, 1_048_576],
    [10, 10_485_760],
    [100, 104_857_600],
    [0.5, 524_288],
    [1.5 / 1_048_576, 2],
    [2.4 / 1_048_576, 2],
  ])('a minimum of %s MiB is sent as %s bytes', (mb, bytes) => {
    expect(minSizeBytes(mb)).toBe(bytes);
  });

  it('a report is out of date for another drive or tree', () => {
    expect(isOutOfDate(null, 'C', 3)).toBe(false);
    expect(isOutOfDate({ drive: 'C', version: 3 }, 'C', 3)).toBe(false);
    expect(isOutOfDate({ drive: 'C', version: 3 }, 'C', 4)).toBe(true);
    expect(isOutOfDate({ drive: 'C', version: 3 }, 'D', 3)).toBe(true);
    expect(isOutOfDate({ drive: 'C', version: 3 }, null, 3)).toBe(true);
  });

  it.each([
    [true, 0, true],
    [true, 1, false],
    [false, 0, false],
  ])('a report of top groups only (%s) with %s groups left has its shown groups cleared: %s', (truncated, left, cleared) => {
    const groups = Array.from({ length: left }, () => ({ size: 1, wasted: 1, files: [file('C:/a', 1), file('C:/b', 1)] }));
    expect(shownGroupsCleared({ groups, totalWasted: left, redundantFiles: left, truncated })).toBe(cleared);
  });
});

describe('files deleted from the report', () => {
  // The items named as given, then the deleted paths, a report path and
  // whether it counts as deleted.
  it.each<[string, string[], string[], string, boolean]>([
    ['the same path', [], ['C:/a/x'], 'C:/a/x', true],
    ['another case, never folded', [], ['c:/A/X'], 'C:/a/x', false],
    ['a twin by case', [], ['C:/b/P.txt'], 'C:/b/p.txt', false],
    ['backslashes and a trailing slash naming nothing as given', [], ['C:\\a\\'], 'C:/a/x', true],
    ['a name holding a backslash: its twin with a slash stays', ['C:/q\\one'], ['C:/q\\one'], 'C:/q/one', false],
    ['a name holding a backslash: the item itself goes', ['C:/q\\one'], ['C:/q\\one'], 'C:/q\\one', true],
    ['a folder whose name holds a backslash', ['C:/q\\d'], ['C:/q\\d'], 'C:/q\\d/x', true],
    ['the same path given twice', [], ['C:/a/x', 'C:/a/x'], 'C:/a/x', true],
    ['an empty list', [], [], 'C:/a/x', false],
    ['a file inside a deleted folder', [], ['C:/a'], 'C:/a/b/c.txt', true],
    ['a deleted drive root', [], ['C:/'], 'C:/a/x', true],
    ['a name that only begins the same', [], ['C:/a'], 'C:/ab/x', false],
    ['a sibling', [], ['C:/a/x'], 'C:/a/y', false],
  ])('%s', (_, named, deleted, path, gone) => {
    expect(deletedTest(deleted, (p) => named.includes(p))(path)).toBe(gone);
  });

  it('keeps the live groups of twins by case and by backslash; the report tells what a path names', () => {
    useDuplicatesStore.setState({
      report: reportOf(
        group(1, 'C:/q\\one', 'C:/r1'),
        group(2, 'C:/q/one', 'C:/r2'),
        group(3, 'C:/b/P.txt', 'C:/s1'),
        group(4, 'C:/b/p.txt', 'C:/s2'),
        group(5, 'C:/w/x', 'C:/w2'),
      ),
      computedFor: { drive: 'C', version: 1 },
    });
    // C:\w\x names nothing in the report, so its slash form goes.
    dupes().removeDeleted(['C:/q\\one', 'C:/b/P.txt', 'C:\\w\\x'], 2);
    expect(dupes().report!.groups.map((g) => g.files[0]!.path)).toEqual(['C:/q/one', 'C:/b/p.txt']);
  });

  it('groups lose their deleted copies, drop below two, and the totals follow', () => {
    const before = reportOf(group(100, 'C:/a1', 'C:/a2', 'C:/a3'), group(10, 'C:/b1', 'C:/b2', 'C:/b3'), group(1, 'C:/c1', 'C:/c2'));
    const after = withoutDeleted(before, deletedTest(['C:/a1', 'C:/a2', 'C:/b2']));
    expect(after.groups.map((g) => [g.wasted, g.files.map((f) => f.path)])).toEqual([
      [10, ['C:/b1', 'C:/b3']],
      [1, ['C:/c1', 'C:/c2']],
    ]);
    expect(after).toMatchObject({ totalWasted: 11, redundantFiles: 2, truncated: true });
    expect(after.groups[1]).toBe(before.groups[2]);
    expect(withoutDeleted(before, deletedTest(['C:/z']))).toBe(before);
  });

  it('totals never fall below 0, also when every copy of a group goes', () => {
    const odd = { ...reportOf(group(50, 'C:/a', 'C:/b', 'C:/c')), totalWasted: 30, redundantFiles: 1 };
    expect(withoutDeleted(odd, deletedTest(['C:/']))).toMatchObject({ groups: [], totalWasted: 0, redundantFiles: 0 });
  });

  it('the store keeps its owner’s drive, takes the version given and drops the deleted ticks', () => {
    useDuplicatesStore.setState({
      report: reportOf(group(4, 'C:/d/a', 'C:/b')),
      computedFor: { drive: 'C', version: 1 },
      selected: new Set(['C:/d/a', 'C:/b']),
    });
    dupes().removeDeleted(['C:/d'], 2);
    expect(dupes()).toMatchObject({ computedFor: { drive: 'C', version: 2 }, report: { groups: [], totalWasted: 0 } });
    expect([...dupes().selected]).toEqual(['C:/b']);

    useDuplicatesStore.setState({ report: null, computedFor: null });
    dupes().removeDeleted(['C:/b'], 3);
    expect(dupes().computedFor).toBeNull();
  });
});
