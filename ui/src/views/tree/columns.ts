// The tree's seven columns, in display order, and their width limits.
import type { SortColumn } from '../../shared/stores/scanStore';

export type ColumnKey = 'name' | 'size' | 'disk' | 'percent' | 'files' | 'type' | 'modified';

export interface TreeColumn {
  key: ColumnKey;
  sort: SortColumn;
  label: string;
  align: 'left' | 'right';
}

export const treeColumns: readonly TreeColumn[] = [
  { key: 'name', sort: 'name', label: 'Name', align: 'left' },
  { key: 'size', sort: 'size', label: 'Logical size', align: 'right' },
  { key: 'disk', sort: 'size', label: 'Size on disk', align: 'right' },
  { key: 'percent', sort: 'size', label: '% of parent', align: 'left' },
  { key: 'files', sort: 'fileCount', label: 'Files', align: 'right' },
  { key: 'type', sort: 'extension', label: 'Type', align: 'left' },
  { key: 'modified', sort: 'modified', label: 'Modified', align: 'left' },
];

export type ColumnWidths = Readonly<Record<ColumnKey, number>>;

export const defaultColumnWidths: ColumnWidths = {
  name: 260,
  size: 96,
  disk: 96,
  percent: 112,
  files: 64,
  type: 64,
  // The widest date whole in the row's 12 px system font (May 08, 2028,
  // 12:00 AM takes 150 px in the window, 147 in Chromium); 144 cut it.
  modified: 152,
};

export const minColumnWidths: ColumnWidths = {
  name: 120,
  size: 56,
  disk: 56,
  percent: 70,
  files: 44,
  type: 44,
  modified: 80,
};

export const maxColumnWidth = 800;

export const treeRowHeight = 28;
export const indentPerLevel = 14;
export const overscanRows = 20;
// 12 px between the columns and at both ends.
export const columnGap = 12;

export function treeContentWidth(widths: ColumnWidths): number {
  let sum = 0;
  for (const column of treeColumns) sum += widths[column.key];
  return sum + columnGap * (treeColumns.length + 1);
}
