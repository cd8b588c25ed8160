import { beforeEach, describe, expect, it } from 'vitest';
import { useSelectionStore } from './selectionStore';

const s = () => useSelectionStore.getState();
const view = () => ({ focused: s().selectedPath, anchor: s().anchorPath, paths: [...s().selectedPaths] });

beforeEach(() => useSelectionStore.setState(useSelectionStore.getInitialState(), true));

describe('the selection', () => {
  it('select, toggle and range keep focus and anchor as a tree uses them', () => {
    s().select('C:/a');
    expect(view()).toEqual({ focused: 'C:/a', anchor: 'C:/a', paths: ['C:/a'] });
    s().toggleSelect('C:/b');
    expect(view()).toEqual({ focused: 'C:/b', anchor: 'C:/b', paths: ['C:/a', 'C:/b'] });
    s().toggleSelect('C:/a');
    expect(view()).toEqual({ focused: 'C:/a', anchor: 'C:/a', paths: ['C:/b'] });
    s().selectRange(['C:/c', 'C:/b', 'C:/a'], 'C:/c');
    expect(view()).toEqual({ focused: 'C:/c', anchor: 'C:/a', paths: ['C:/c', 'C:/b', 'C:/a'] });
    s().select(null);
    expect(view()).toEqual({ focused: null, anchor: null, paths: [] });
  });
});
