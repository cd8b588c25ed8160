import { describe, expect, it } from 'vitest';
import type { StorageLike } from '../../shared/stores/storage';
import { defaultColumnWidths, treeContentWidth } from './columns';
import { columnWidthsKey, createColumnWidthsStore } from './columnWidthsStore';

class MemoryStorage implements StorageLike {
  readonly items = new Map<string, string>();
  constructor(
    initial?: string,
    private readonly broken = false,
  ) {
    if (initial !== undefined) this.items.set(columnWidthsKey, initial);
  }
  getItem(key: string) {
    if (this.broken) throw new DOMException('denied', 'SecurityError');
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.broken) throw new DOMException('full', 'QuotaExceededError');
    this.items.set(key, value);
  }
}

describe('the column widths', () => {
  it.each<[string, string | undefined, boolean, Partial<typeof defaultColumnWidths>]>([
    ['nothing stored', undefined, false, {}],
    ['empty', '', false, {}],
    ['not JSON', '{"name":', false, {}],
    ['not a record', '[300]', false, {}],
    // stored widths are taken as they are, outside the limits too
    ['some stored', '{"name":900,"type":10,"size":"wide","extra":5}', false, { name: 900, type: 10 }],
    ['storage unreadable', '{"name":300}', true, {}],
  ])('read at start: %s', (_, stored, broken, over) => {
    const store = createColumnWidthsStore(new MemoryStorage(stored, broken));
    expect(store.getState().widths).toEqual({ ...defaultColumnWidths, ...over });
  });

  it('rounds and clamps a drag to the column’s limits and writes every width', () => {
    const storage = new MemoryStorage();
    const store = createColumnWidthsStore(storage);
    for (const [key, width, want] of [
      ['name', 100, 120],
      ['name', 900, 800],
      ['size', 70.6, 71],
      ['modified', 79, 80],
    ] as const) {
      store.getState().setWidth(key, width);
      expect(store.getState().widths[key]).toBe(want);
    }
    expect(JSON.parse(storage.items.get(columnWidthsKey)!)).toEqual({ ...defaultColumnWidths, name: 800, size: 71, modified: 80 });
    expect(createColumnWidthsStore(storage).getState().widths).toEqual(store.getState().widths);
  });

  it('keeps a width for the run when it cannot be written', () => {
    const store = createColumnWidthsStore(new MemoryStorage(undefined, true));
    store.getState().setWidth('files', 200);
    expect(store.getState().widths.files).toBe(200);
    expect(treeContentWidth(defaultColumnWidths)).toBe(940);
  });
});
