// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../../test-support/fakeBridge';
import { flush, render, type Rendered } from '../../../test-support/render';
import { fail } from '../../../test-support/standin';
import { useScanStore } from '../../shared/stores/scanStore';
import { SaveBeforeCloseDialog } from './SaveBeforeCloseDialog';

let bridge: FakeBridge;
let view: Rendered;
const title = 'Save changes before closing?';
const dirty = () => [...useScanStore.getState().dirtyDrives];

async function requestClose() {
  await act(async () => {
    bridge.page.requestClose();
  });
  await flush();
}

beforeEach(async () => {
  useScanStore.setState(useScanStore.getInitialState(), true);
  bridge = installFakeBridge({ save_snapshot: null });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  view = await render(<SaveBeforeCloseDialog />);
});

afterEach(async () => {
  await view.unmount();
  vi.restoreAllMocks();
});

describe('closing the window', () => {
  it('closes at once when no drive was changed', async () => {
    await requestClose();
    expect(view.text()).not.toContain(title);
    expect(bridge.script.names('save_snapshot', 'plugin:window|destroy')).toEqual(['plugin:window|destroy']);
    expect(bridge.page.closed).toBe(true);
  });

  it('saves each changed drive in the order marked, then destroys the window', async () => {
    useScanStore.getState().markDirty('D');
    useScanStore.getState().markDirty('C');
    await requestClose();
    expect(view.text()).toContain(title);
    expect(bridge.page.closed).toBe(false);
    await view.click('Save snapshot and close');
    expect(bridge.script.sent('save_snapshot', 'plugin:window|destroy')).toEqual([
      { cmd: 'save_snapshot', args: { driveLetter: 'D' } },
      { cmd: 'save_snapshot', args: { driveLetter: 'C' } },
      { cmd: 'plugin:window|destroy', args: { label: 'main' } },
    ]);
    expect(dirty()).toEqual([]);
  });

  it('keeps the window and the failed drive’s mark when a save fails, and says why', async () => {
    bridge.script.on('save_snapshot', ({ driveLetter }) => (driveLetter === 'C' ? fail('No scan cached for drive C:') : null));
    for (const d of ['C', 'D']) useScanStore.getState().markDirty(d);
    await requestClose();
    await view.click('Save snapshot and close');
    expect(bridge.script.names('save_snapshot', 'plugin:window|destroy')).toEqual(['save_snapshot', 'save_snapshot']);
    expect(bridge.page.closed).toBe(false);
    expect(view.container.querySelector('[role=alert]')?.textContent).toBe('C: No scan cached for drive C:');
    expect(dirty()).toEqual(['C']);
    expect(view.button('Save snapshot and close').disabled).toBe(false);
    expect(console.error).toHaveBeenCalledWith('Failed to save snapshot for C:', 'No scan cached for drive C:');

    // A second try saves only what is still marked.
    bridge.script.on('save_snapshot', null);
    await view.click('Save snapshot and close');
    expect(bridge.script.sent('save_snapshot').map((c) => c.args.driveLetter)).toEqual(['C', 'D', 'C']);
    expect(bridge.page.closed).toBe(true);
  });

  it('cancel keeps the window and the marks; closing again asks again', async () => {
    useScanStore.getState().markDirty('C');
    await requestClose();
    await view.click('Cancel');
    expect(view.text()).not.toContain(title);
    await requestClose();
    expect(view.text()).toContain(title);
    expect(bridge.script.names('save_snapshot', 'plugin:window|destroy')).toEqual([]);
    expect(dirty()).toEqual(['C']);
  });

  it('close without saving destroys the window and leaves the marks', async () => {
    useScanStore.getState().markDirty('C');
    await requestClose();
    await view.click('Close without saving');
    expect(bridge.script.names('save_snapshot', 'plugin:window|destroy')).toEqual(['plugin:window|destroy']);
    expect(dirty()).toEqual(['C']);
  });

  it('while saving, the buttons are inert and a new close request vetoes again', async () => {
    let finish!: () => void;
    bridge.script.on('save_snapshot', () => new Promise((r) => (finish = () => r(null))));
    useScanStore.getState().markDirty('C');
    await requestClose();
    await view.click('Save snapshot and close');
    expect(view.text()).toContain('Saving…');
    expect(view.button('Close without saving').disabled).toBe(true);
    await requestClose();
    expect(bridge.page.closed).toBe(false);
    await act(async () => finish());
    await flush();
    expect(bridge.page.closed).toBe(true);
  });
});
