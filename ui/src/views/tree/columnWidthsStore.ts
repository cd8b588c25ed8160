// The tree's column widths, kept in local storage under
// `quillvane.columnWidths`. Stored widths are laid over the defaults as
// they are; only a drag clamps.
import { create } from 'zustand';
import { pageStorage, readStored, writeStored, type StorageLike } from '../../shared/stores/storage';
import { defaultColumnWidths, maxColumnWidth, minColumnWidths, treeColumns, type ColumnKey, type ColumnWidths } from './columns';

export const columnWidthsKey = 'quillvane.columnWidths';

export interface ColumnWidthsState {
  widths: ColumnWidths;
  setWidth(key: ColumnKey, width: number): void;
}

function readWidths(storage: StorageLike | undefined): ColumnWidths {
  const text = readStored(storage, columnWidthsKey);
  if (!text) return defaultColumnWidths;
  try {
    const stored: unknown = JSON.parse(text);
    if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return defaultColumnWidths;
    const widths: Record<ColumnKey, number> = { ...defaultColumnWidths };
    for (const { key } of treeColumns) {
      const value = (stored as Record<string, unknown>)[key];
      if (typeof value === 'number' && Number.isFinite(value)) widths[key] = value;
    }
    return widths;
  } catch {
    return defaultColumnWidths;
  }
}

export function createColumnWidthsStore(storage: StorageLike | undefined = pageStorage()) {
  return create<ColumnWidthsState>()((set, get) => ({
    widths: readWidths(storage),
    setWidth: (key, width) => {
      const clamped = Math.min(maxColumnWidth, Math.max(minColumnWidths[key], Math.round(width)));
      if (get().widths[key] === clamped) return;
      const widths = { ...get().widths, [key]: clamped };
      set({ widths });
      writeStored(storage, columnWidthsKey, JSON.stringify(widths));
    },
  }));
}

export const useColumnWidthsStore = createColumnWidthsStore();
