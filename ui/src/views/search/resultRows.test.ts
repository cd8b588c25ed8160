import { describe, expect, it } from 'vitest';
import { file, folder } from '../../../test-support/records';
import { markBidi } from '../../shared/formats/names';
import { keptHead, resultRowsKept, sortedRows } from './resultRows';

const pdf = file('C:/Docs/\u202eevil.pdf', 2048, { category: 'document', allocatedSize: 4096, created: null });
const docs = folder('C:/Docs', [], { totalSize: 10_000, allocatedSize: 12_288 });

describe('the search results as rows', () => {
  it('carry the texts a row draws, by the size mode', () => {
    const [f, d] = resultRowsKept()([pdf, docs], 'disk');
    expect(f).toMatchObject({ icon: 'tree-icon-document', name: markBidi('\u202eevil.pdf'), path: `C:\\Docs\\${markBidi('\u202eevil.pdf')}`, created: '-', size: '4.0 KB' });
    expect(d).toMatchObject({ icon: 'tree-icon-folder', name: 'Docs', path: 'C:\\Docs', created: '-', size: '12.0 KB' });
    expect(resultRowsKept()([pdf], 'logical')[0]!.size).toBe('2.0 KB');
  });

  it('keep the row of the answer before where its node shows the same, in the same size mode', () => {
    const rowsOf = resultRowsKept();
    const first = rowsOf([pdf, docs], 'logical');
    // The next answer holds copies of the same nodes, one of them changed.
    const second = rowsOf([{ ...docs }, { ...pdf, size: 3000 }, file('C:/new.txt', 1)], 'logical');
    expect(second[0]).toBe(first[1]);
    expect(second[1]).not.toBe(first[0]);
    expect(second[1]!.size).toBe('2.9 KB');
    const third = rowsOf([{ ...docs }], 'disk');
    expect(third[0]).not.toBe(second[0]);
    expect(third[0]!.size).toBe('12.0 KB');
  });

  it('are sorted as the same row objects, and the unchanged head of a new order is counted', () => {
    const rows = resultRowsKept()([pdf, docs], 'logical');
    const bySize = sortedRows(rows, 'size', 'desc', 'logical');
    expect(bySize.map((r) => r.node.name)).toEqual(['Docs', '\u202eevil.pdf']);
    expect(bySize[0]).toBe(rows[1]);
    const ascending = sortedRows(rows, 'size', 'asc', 'logical');
    expect(keptHead(bySize, bySize, 2)).toBe(2);
    expect(keptHead(bySize, bySize, 1)).toBe(1);
    expect(keptHead(bySize, ascending, 2)).toBe(0);
    expect(keptHead(bySize, [...bySize, ...rows], 5)).toBe(2);
  });
});
