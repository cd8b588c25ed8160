// The file categories in their fixed order, with the label and the colour
// every view draws them in.
import { fileCategories, type FileCategory } from '../types';

export const categoryOrder: readonly FileCategory[] = fileCategories;

export const categoryLabels: Readonly<Record<FileCategory, string>> = {
  video: 'Video',
  audio: 'Audio',
  image: 'Images',
  document: 'Documents',
  archive: 'Archives',
  application: 'Applications',
  system: 'System',
  code: 'Code',
  other: 'Other',
};

export const categoryColors: Readonly<Record<FileCategory, string>> = {
  video: '#3b82f6',
  audio: '#22c55e',
  image: '#a855f7',
  document: '#f97316',
  archive: '#eab308',
  application: '#ef4444',
  system: '#6b7280',
  code: '#06b6d4',
  other: '#94a3b8',
};

// The fill of folder tiles in the files heat map.
export const folderTileColor = '#1e293b';

export const isCategory = (value: unknown): value is FileCategory =>
  typeof value === 'string' && (categoryOrder as readonly string[]).includes(value);
