// The size a view shows, sorts or draws, by the user's size mode, and the
// words for items that live only online.
import type { CategoryTotal, FolderEntry, TreeNode } from '../types';

export type SizeMode = 'logical' | 'disk';
export const sizeModes: readonly SizeMode[] = ['logical', 'disk'];

export const fileSize = (file: { size: number; allocatedSize: number }, mode: SizeMode) =>
  mode === 'disk' ? file.allocatedSize : file.size;
export const folderSize = (folder: FolderEntry, mode: SizeMode) =>
  mode === 'disk' ? folder.allocatedSize : folder.totalSize;
export const nodeSize = (node: TreeNode, mode: SizeMode) =>
  node.kind === 'folder' ? folderSize(node, mode) : fileSize(node, mode);
export const categorySize = (total: CategoryTotal, mode: SizeMode) =>
  mode === 'disk' ? total.allocatedSize : total.totalSize;
// What list_largest_files and list_category_files rank by.
export const byAllocated = (mode: SizeMode) => mode === 'disk';

export type OnlineOnlyState = 'all' | 'some' | null;

export function onlineOnlyState(node: TreeNode): OnlineOnlyState {
  if (node.kind === 'file') return node.cloudOnly ? 'all' : null;
  if (node.cloudOnlySize <= 0) return null;
  return node.cloudOnlySize >= node.totalSize ? 'all' : 'some';
}

export function onlineOnlyText(state: OnlineOnlyState): string {
  return state === 'all'
    ? 'Online-only: not using space on this PC'
    : 'Contains online-only files that are not using space on this PC';
}
