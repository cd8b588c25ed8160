import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, settle, type FakeBridge } from '../../../test-support/fakeBridge';
import { folder, scanResult } from '../../../test-support/records';
import { deferred, fail, shellAnswer } from '../../../test-support/standin';
import { useScanStore } from '../stores/scanStore';
import { cancelRunningScan, startScan } from './scanRunner';

const scan = () => useScanStore.getState();
const result = scanResult(folder('C:/'));
let bridge: FakeBridge;

beforeEach(() => {
  useScanStore.setState(useScanStore.getInitialState(), true);
  bridge = installFakeBridge();
});

describe('a scan run', () => {
  it('asks for the scan only once its progress listener is confirmed, and releases it at the end', async () => {
    const confirm = deferred();
    const reply = deferred();
    bridge.script.on('plugin:event|listen', () => confirm.promise).on('scan_drive', () => reply.promise);
    const run = startScan('C');
    expect(scan().phase).toBe('scanning');
    await settle();
    expect(bridge.script.names()).toEqual(['plugin:event|listen']);
    confirm.resolve(shellAnswer);
    await settle();
    expect(bridge.script.sent('scan_drive')).toEqual([{ cmd: 'scan_drive', args: { driveLetter: 'C' } }]);
    bridge.page.emit('scan-progress', { filesScanned: 5, foldersScanned: 1, totalSizeSoFar: 9, currentPath: 'C:/a', elapsedMs: 100 });
    expect(scan().progress?.filesScanned).toBe(5);
    reply.resolve(result);
    await run;
    expect(scan()).toMatchObject({ phase: 'done', result, progress: null });
    expect(bridge.script.names()).toEqual(['plugin:event|listen', 'scan_drive', 'plugin:event|unlisten']);
    expect(bridge.page.listenerCount()).toBe(0);
  });

  it.each([
    ['a failure', 'Drive E: is not available', { phase: 'error', error: 'Drive E: is not available' }],
    ['a cancellation', 'Scan cancelled', { phase: 'cancelled', error: null }],
    ['a cancellation in other words', 'The scan was CANCELLED by the user', { phase: 'cancelled', error: null }],
  ])('ends %s in its phase and releases the listener', async (_, text, want) => {
    bridge.script.on('scan_drive', fail(text));
    await startScan('E');
    expect(scan()).toMatchObject(want);
    expect(bridge.page.listenerCount()).toBe(0);
  });

  it('scans without progress when the listener cannot be set up', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    bridge.script.on('plugin:event|listen', fail('refused')).on('scan_drive', result);
    await startScan('C');
    expect(bridge.script.names()).toEqual(['plugin:event|listen', 'scan_drive']);
    expect(scan().phase).toBe('done');
    warn.mockRestore();
  });

  it('a later scan sees none of the earlier one’s events', async () => {
    bridge.script.on('scan_drive', fail('Scan cancelled'));
    await startScan('C');
    const reply = deferred();
    bridge.script.on('scan_drive', () => reply.promise);
    const second = startScan('C');
    await settle();
    expect(bridge.page.emit('scan-progress', { filesScanned: 1 })).toBe(1);
    reply.resolve(result);
    await second;
    expect(scan().phase).toBe('done');
  });

  it('cancel sends cancel_scan and ignores how it went', async () => {
    bridge.script.on('cancel_scan', fail('nothing runs'));
    cancelRunningScan();
    await settle();
    expect(bridge.script.calls).toEqual([{ cmd: 'cancel_scan', args: {} }]);
  });
});
