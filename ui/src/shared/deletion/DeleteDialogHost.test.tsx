// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../../test-support/fakeBridge';
import { file, folder, scanResult } from '../../../test-support/records';
import { flush, render, type Rendered } from '../../../test-support/render';
import { deferred } from '../../../test-support/standin';
import { useDeletionQueueStore } from '../stores/deletionQueueStore';
import { useScanStore } from '../stores/scanStore';
import type { QueueItem } from '../types';
import { DeleteDialogHost, useDeleteDialog, type OpenDeleteDialog } from './DeleteDialogHost';

const item = (path: string, size: number): QueueItem => ({ path, name: path.slice(3), size, isFolder: false });
let bridge: FakeBridge;

// An opener as the tree, the toolbar and the queue are: it asks, the host draws.
function Opener({ got }: { got(open: OpenDeleteDialog): void }) {
  got(useDeleteDialog());
  return null;
}

async function opener(): Promise<{ open: OpenDeleteDialog; view: Rendered }> {
  let open!: OpenDeleteDialog;
  const view = await render(<Opener got={(o) => (open = o)} />);
  return {
    open: (...args) => {
      act(() => open(...args));
    },
    view,
  };
}

const question = () => document.querySelector('[data-view=delete-confirm] [data-part=question]')?.textContent ?? null;

beforeEach(() => {
  useScanStore.setState(useScanStore.getInitialState(), true);
  useDeletionQueueStore.setState(useDeletionQueueStore.getInitialState(), true);
  bridge = installFakeBridge({ prune_cache: [] });
  useScanStore.getState().loadScanResult('C', scanResult(folder('C:/', [file('C:/a', 10), file('C:/b', 20), file('C:/c', 30)])));
});
afterEach(() => document.body.replaceChildren());

describe('the one confirmation dialog', () => {
  it('follows the queue while open, and goes with the one that opened it', async () => {
    const host = await render(<DeleteDialogHost />);
    const queue = await opener();
    for (const i of [item('C:/a', 10), item('C:/b', 20)]) useDeletionQueueStore.getState().stage(i);
    queue.open('queue');
    expect(question()).toBe('Delete 2 items?');
    await act(async () => useDeletionQueueStore.getState().stage(item('C:/c', 30)));
    expect(question()).toBe('Delete 3 items?');
    await queue.view.unmount();
    expect(question()).toBeNull();

    // Another opener's going leaves the dialog of this one.
    const tree = await opener();
    const toolbar = await opener();
    tree.open([item('C:/a', 10)]);
    await toolbar.view.unmount();
    expect(question()).toBe('Delete a?');
    await tree.view.unmount();
    await host.unmount();
  });

  it('opens afresh for each request; an earlier one closing late leaves the newer open', async () => {
    const answer = deferred();
    bridge.script.on('delete_to_recycle_bin', () => answer.promise);
    const host = await render(<DeleteDialogHost />);
    const { open, view } = await opener();
    open([item('C:/a', 10)]);
    await host.click('Move to Recycle Bin');
    expect(host.text()).toContain('Deleting…');
    open([item('C:/b', 20)], true);
    expect(question()).toBe('Delete b?');
    expect(host.text()).toContain('Delete permanently');
    await act(async () => answer.resolve({ outcomes: [{ path: 'C:/a', success: true, error: null }], totalFreed: 10 }));
    await flush();
    expect(bridge.script.sent('prune_cache')).toEqual([{ cmd: 'prune_cache', args: { driveLetter: 'C', paths: ['C:/a'] } }]);
    expect(question()).toBe('Delete b?');
    await view.unmount();
    await host.unmount();
  });
});
