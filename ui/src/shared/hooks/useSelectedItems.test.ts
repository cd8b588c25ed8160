// @vitest-environment happy-dom
import { act, createElement } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { file, folder, scanResult } from '../../../test-support/records';
import { render } from '../../../test-support/render';
import { useScanStore } from '../stores/scanStore';
import { SelectedPaths } from '../stores/selectedPaths';
import { useSelectionStore } from '../stores/selectionStore';
import { removePaths } from '../tree';
import { currentSelectedItems, selectedItems, useSelectedCount } from './useSelectedItems';

describe('the selection as queue items', () => {
  it('looks each path up in order, the root included, and skips what is not loaded', () => {
    const root = folder('C:/', [folder('C:/a', [file('C:/a/x', 5)]), file('C:/b', 7)]);
    expect(selectedItems(root, ['C:/b', 'C:/gone', 'C:/', 'C:/a/x'])).toEqual([
      { path: 'C:/b', name: 'b', size: 7, isFolder: false },
      { path: 'C:/', name: 'C:/', size: 12, isFolder: true },
      { path: 'C:/a/x', name: 'x', size: 5, isFolder: false },
    ]);
    expect(selectedItems(null, ['C:/'])).toEqual([]);
  });

  it('takes a range from its rows while their tree is shown, and by lookup once it has changed', () => {
    const x = file('C:/a/x', 5);
    const a = folder('C:/a', [x]);
    const rest = [file('C:/b', 7), file('C:/c', 9)];
    const root = folder('C:/', [a, ...rest]);
    const result = scanResult(root);
    const rows = [root, a, x, ...rest].map((node) => ({ node }));
    useScanStore.setState({ result });
    useSelectionStore.getState().selectRange(SelectedPaths.range(rows, 1, 3), 'C:/b', result.root);
    const want = [
      { path: 'C:/a', name: 'a', size: 5, isFolder: true },
      { path: 'C:/a/x', name: 'x', size: 5, isFolder: false },
      { path: 'C:/b', name: 'b', size: 7, isFolder: false },
    ];
    expect(currentSelectedItems()).toEqual(want);
    useScanStore.setState({ result: removePaths(result, ['C:/a/x']) });
    expect(currentSelectedItems()).toEqual([{ ...want[0], size: 0 }, want[2]]);
  });
});

describe('the count of the selection', () => {
  beforeEach(() => {
    useScanStore.setState(useScanStore.getInitialState(), true);
    useSelectionStore.setState(useSelectionStore.getInitialState(), true);
  });

  it('counts a range listed in the tree as it is, and again by lookup once the tree has changed', async () => {
    const result = scanResult(folder('C:/', [file('C:/a', 1), file('C:/b', 2), file('C:/c', 3)]));
    useScanStore.setState({ result });
    const shown = await render(createElement(() => `${useSelectedCount()}`));
    await act(async () => useSelectionStore.getState().selectRange(['C:/a', 'C:/b', 'C:/gone'], 'C:/b'));
    expect(shown.text()).toBe('2');
    await act(async () => useSelectionStore.getState().selectRange(['C:/a', 'C:/b', 'C:/c'], 'C:/c', result.root));
    expect(shown.text()).toBe('3');
    await act(async () => useScanStore.setState({ result: removePaths(result, ['C:/b']) }));
    expect(shown.text()).toBe('2');
    await shown.unmount();
  });
});
