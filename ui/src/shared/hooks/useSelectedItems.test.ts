import { describe, expect, it } from 'vitest';
import { file, folder } from '../../../test-support/records';
import { selectedItems } from './useSelectedItems';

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
});
