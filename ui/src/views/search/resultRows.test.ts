import { describe, expect, it } from 'vitest';
import { file, folder } from '../../../test-support/records';
import { markBidi } from '../../shared/formats/names';
import { resultRows, sortedRows } from './resultRows';

const pdf = file('C:/Docs/\u202eevil.pdf', 2048, { category: 'document', allocatedSize: 4096, created: null });
const docs = folder('C:/Docs', [], { totalSize: 10_000, allocatedSize: 12_288 });

describe('the search results as rows', () => {
  it('carry the texts a row draws, by the size mode', () => {
    const [f, d] = resultRows([pdf, docs], 'disk');
    expect(f).toMatchObject({ icon: 'tree-icon-document', name: markBidi('\u202eevil.pdf'), path: `C:\\Docs\\${markBidi('\u202eevil.pdf')}`, created: '-', size: '4.0 KB' });
    expect(d).toMatchObject({ icon: 'tree-icon-folder', name: 'Docs', path: 'C:\\Docs', created: '-', size: '12.0 KB' });
    expect(resultRows([pdf], 'logical')[0]!.size).toBe('2.0 KB');
  });

  it('are sorted as the same row objects, so a new order draws no row anew', () => {
    const rows = resultRows([pdf, docs], 'logical');
    const bySize = sortedRows(rows, 'size', 'desc', 'logical');
    expect(bySize.map((r) => r.node.name)).toEqual(['Docs', '\u202eevil.pdf']);
    expect(bySize[0]).toBe(rows[1]);
    expect(sortedRows(rows, 'size', 'asc', 'logical')[0]).toBe(rows[0]);
    expect(rows.map((r) => r.node)).toEqual([pdf, docs]);
  });
});
