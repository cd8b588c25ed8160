import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../../test-support/fakeBridge';
import { deferred, fail } from '../../../test-support/standin';
import { file, folder, scanResult, unopened } from '../../../test-support/records';
import { useScanStore } from '../stores/scanStore';
import { useSelectionStore } from '../stores/selectionStore';
import { holdingFolder, revealPath } from './useRevealPath';

const children: Record<string, unknown> = {
  'C:/Users': [unopened('C:/Users/ann'), file('C:/Users/x.txt', 1)],
  'C:/Users/ann': [unopened('C:/Users/ann/deep'), file('C:/Users/ann/a.txt', 1)],
  'C:/Users/ann/deep': [file('C:/Users/ann/deep/z', 1)],
};

const driveC = () => scanResult(folder('C:/', [unopened('C:/Users'), unopened('C:/Broken'), file('C:/pagefile.sys', 9)]));

let bridge: ReturnType<typeof installFakeBridge>;
beforeEach(() => {
  useScanStore.setState(useScanStore.getInitialState(), true);
  useSelectionStore.setState(useSelectionStore.getInitialState(), true);
  bridge = installFakeBridge({
    get_folder_children: ({ path }) => children[String(path)] ?? fail(`Folder not found: ${path}`),
  });
  useScanStore.getState().loadScanResult('C', driveC());
});

const loaded = () => bridge.script.sent('get_folder_children').map((c) => c.args.path);
const state = () => {
  const { expanded } = useScanStore.getState();
  const { selectedPath, selectedPaths, treemapRoot } = useSelectionStore.getState();
  return { expanded: [...expanded], selected: [selectedPath, ...selectedPaths], treemapRoot };
};

describe('revealing an item', () => {
  it('opens each level once from the root down, selects a file and shows its folder', async () => {
    useSelectionStore.getState().toggleSelect('C:/pagefile.sys');
    await revealPath('C:/Users/ann/a.txt', false);
    expect(loaded()).toEqual(['C:/Users', 'C:/Users/ann']);
    expect(state()).toEqual({
      expanded: ['C:/', 'C:/Users', 'C:/Users/ann'],
      selected: ['C:/Users/ann/a.txt', 'C:/Users/ann/a.txt'],
      treemapRoot: 'C:/Users/ann',
    });
    // A folder is opened itself; levels loaded before are not asked again.
    await revealPath('C:/Users/ann/deep', true);
    expect(loaded()).toEqual(['C:/Users', 'C:/Users/ann', 'C:/Users/ann/deep']);
    expect(state().expanded).toContain('C:/Users/ann/deep');
    expect(state().treemapRoot).toBe('C:/Users/ann/deep');
  });

  it('goes on past a folder that fails to load, and a file in the root shows the root', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await revealPath('C:/Broken/x', false);
    expect(logged).toHaveBeenCalledWith('Failed to load folder children:', 'Folder not found: C:/Broken');
    logged.mockRestore();
    expect(state()).toMatchObject({ expanded: ['C:/'], selected: ['C:/Broken/x', 'C:/Broken/x'], treemapRoot: 'C:/Broken' });
    await revealPath('C:/pagefile.sys', false);
    expect(state().treemapRoot).toBe('C:/');
    expect(loaded()).toEqual(['C:/Broken']);
  });

  it('sends every level’s load before the first answer, and still opens them from the root down', async () => {
    const gate = deferred();
    bridge.script.on('get_folder_children', async ({ path }: Record<string, unknown>) => {
      await gate.promise;
      return children[String(path)];
    });
    const opened: string[] = [];
    const stop = useScanStore.subscribe((s, before) => {
      for (const p of s.expanded) if (!before.expanded.has(p)) opened.push(p);
    });
    const done = revealPath('C:/Users/ann/deep/z', false);
    await vi.waitFor(() => expect(loaded()).toEqual(['C:/Users', 'C:/Users/ann', 'C:/Users/ann/deep']));
    expect(opened).toEqual([]);
    gate.resolve(undefined);
    await done;
    stop();
    expect(opened).toEqual(['C:/Users', 'C:/Users/ann', 'C:/Users/ann/deep']);
    expect(state().selected).toEqual(['C:/Users/ann/deep/z', 'C:/Users/ann/deep/z']);
  });

  it('does nothing without a result', async () => {
    useScanStore.getState().reset();
    await revealPath('C:/Users', true);
    expect(loaded()).toEqual([]);
    expect(state().selected).toEqual([null]);
  });

  it.each([
    ['C:/', 'C:/a.txt', 'C:/'],
    ['C:/', 'C:/Users/a.txt', 'C:/Users'],
    ['/', '/a', '/'],
    ['C:/', 'a', 'C:/'],
  ])('the folder holding %s %s is %s', (root, path, expected) => expect(holdingFolder(root, path)).toBe(expected));
});

describe('the heat-map root after the tree changes', () => {
  it('falls back to the scan root for another drive and for a deleted folder, and stays otherwise', async () => {
    await revealPath('C:/Users/ann', true);
    useScanStore.getState().mergeChildren('C:/Users/ann/deep', []);
    expect(useSelectionStore.getState().treemapRoot).toBe('C:/Users/ann');
    useScanStore.getState().removePaths(['C:/Users/ann']);
    expect(useSelectionStore.getState().treemapRoot).toBeNull();

    await revealPath('C:/Users/x.txt', false);
    expect(useSelectionStore.getState().treemapRoot).toBe('C:/Users');
    useScanStore.getState().loadScanResult('D', scanResult(folder('D:/', [])));
    expect(useSelectionStore.getState().treemapRoot).toBeNull();
  });
});
