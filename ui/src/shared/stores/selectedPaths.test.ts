import { describe, expect, it } from 'vitest';
import { file } from '../../../test-support/records';
import { SelectedPaths } from './selectedPaths';

const rowsOf = (...paths: string[]) => paths.map((path) => ({ node: file(path, 1) }));

describe('the selected paths', () => {
  const rows = rowsOf('C:/a', 'C:/b', 'C:/c', 'C:/d');
  // The same rows after a folder opened above them: a new list, other indices.
  const later = rowsOf('C:/0', 'C:/0/x', 'C:/a', 'C:/b', 'C:/c', 'C:/d');

  it.each([
    ['a range of rows', SelectedPaths.range(rows, 1, 2)],
    ['paths one by one', SelectedPaths.of(['C:/b', 'C:/c'])],
  ])('%s: read alike by path, by row of any list and in order', (_, selected) => {
    expect(selected.size).toBe(2);
    expect([...selected]).toEqual(['C:/b', 'C:/c']);
    expect(['C:/a', 'C:/b', 'C:/c', 'C:/x'].map((p) => selected.has(p))).toEqual([false, true, true, false]);
    expect(rows.map((_, i) => selected.hasRow(rows, i))).toEqual([false, true, true, false]);
    expect(later.map((_, i) => selected.hasRow(later, i))).toEqual([false, false, false, true, true, false]);
    expect([...selected.asSet()]).toEqual(['C:/b', 'C:/c']);
  });

});
