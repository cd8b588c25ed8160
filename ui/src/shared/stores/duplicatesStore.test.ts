import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, settle, type FakeBridge } from '../../../test-support/fakeBridge';
import { folder, scanResult } from '../../../test-support/records';
import { deferred, fail } from '../../../test-support/standin';
import type { DuplicateReport } from '../types';
import { useDuplicatesStore } from './duplicatesStore';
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
