// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../../test-support/fakeBridge';
import { file, folder, scanResult } from '../../../test-support/records';
import { flush, render } from '../../../test-support/render';
import { deferred } from '../../../test-support/standin';
import { useDeletionQueueStore } from '../stores/deletionQueueStore';
import { useScanStore } from '../stores/scanStore';
import type { QueueItem } from '../types';
import { DeleteConfirmDialog } from './DeleteConfirmDialog';

const item = (path: string, size: number): QueueItem => ({ path, name: path.slice(3), size, isFolder: false });
let bridge: FakeBridge;

beforeEach(() => {
  useScanStore.setState(useScanStore.getInitialState(), true);
  useDeletionQueueStore.setState(useDeletionQueueStore.getInitialState(), true);
  bridge = installFakeBridge({ prune_cache: [] });
  useScanStore.getState().loadScanResult('C', scanResult(folder('C:/', [file('C:/a', 10), file('C:/b', 20)])));
});
afterEach(() => document.body.replaceChildren());

describe('the confirmation dialog', () => {
  it('finishes the bookkeeping of its deletion after it went away', async () => {
    const answer = deferred();
    bridge.script.on('delete_to_recycle_bin', () => answer.promise);
    for (const i of [item('C:/a', 10), item('C:/b', 20)]) useDeletionQueueStore.getState().stage(i);
    let closed = 0;
    const view = await render(<DeleteConfirmDialog items={[item('C:/a', 10)]} onClose={() => (closed += 1)} />);
    await view.click('Move to Recycle Bin');
    expect(useDeletionQueueStore.getState().committing).toBe(true);
    expect(view.text()).toContain('Deleting…');
    expect(view.text()).not.toContain('Cancel');
    await view.unmount();
    await act(async () => answer.resolve({ outcomes: [{ path: 'C:/a', success: true, error: null }], totalFreed: 10 }));
    await flush();
    expect(bridge.script.sent('prune_cache')).toEqual([{ cmd: 'prune_cache', args: { driveLetter: 'C', paths: ['C:/a'] } }]);
    expect([...useScanStore.getState().dirtyDrives]).toEqual(['C']);
    expect(useScanStore.getState().result!.root.children.map((c) => c.path)).toEqual(['C:/b']);
    expect([...useDeletionQueueStore.getState().staged.keys()]).toEqual(['C:/b']);
    expect(useDeletionQueueStore.getState().committing).toBe(false);
    expect(closed).toBe(1);
  });

  it('shows a failed command as its one line and leaves everything as it was', async () => {
    bridge.script.on('delete_permanently', () => Promise.reject('Refusing to delete an entire drive.'));
    const view = await render(<DeleteConfirmDialog items={[item('C:/a', 10)]} defaultPermanent onClose={() => undefined} />);
    const phrase = view.container.querySelector('input[type=text]') as HTMLInputElement;
    expect(document.activeElement).toBe(phrase);
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(phrase, 'crk q locb');
      phrase.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await view.click('Delete permanently');
    expect(view.container.querySelector('[role=alert]')?.textContent).toBe('Refusing to delete an entire drive.');
    expect(bridge.script.names('prune_cache')).toEqual([]);
    expect(view.text()).toContain('Cancel');
    await view.unmount();
  });
});
