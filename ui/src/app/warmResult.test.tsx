// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, settle } from '../../test-support/fakeBridge';
import { useScanStore } from '../shared/stores/scanStore';
import { useSelectionStore } from '../shared/stores/selectionStore';

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

// The stand-in is drawn while the picker or the scan's progress is shown:
// the user must see nothing of it, and nothing the page does may change.
describe('the result screen drawn out of sight before the first result', () => {
  it.each([
    ['on the drive picker', () => undefined],
    ['while a scan runs', () => useScanStore.getState().startScan('C')],
  ])('%s leaves the page, the stores and the back end as they were', async (_, before) => {
    vi.resetModules();
    useScanStore.setState(useScanStore.getInitialState(), true);
    useSelectionStore.setState(useSelectionStore.getInitialState(), true);
    before();
    const bridge = installFakeBridge();
    const warn = vi.spyOn(console, 'warn');
    const error = vi.spyOn(console, 'error');
    const page = document.createElement('div');
    page.id = 'root';
    document.body.append(page);
    const scan = useScanStore.getState();
    const selection = useSelectionStore.getState();
    performance.clearMarks();

    const { warmResult } = await import('./warmResult');
    await warmResult();
    await settle();

    expect([...document.body.children]).toEqual([page]);
    expect(bridge.script.names()).toEqual([]);
    expect(performance.getEntriesByType('mark').map((m) => m.name)).toEqual([]);
    expect(useScanStore.getState()).toBe(scan);
    expect(useSelectionStore.getState()).toBe(selection);
    expect(warn).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
  });
});
