// Small scan records for tests: a file or folder with sensible defaults and
// the fields a case cares about.
import type { DriveInfo, FileNode, FolderEntry, FolderNode, ScanResult, TreeNode } from '../src/shared/types';

const baseName = (path: string) => path.replace(/\/$/, '').split('/').pop() ?? path;

export function file(path: string, size: number, over: Partial<FileNode> = {}): FileNode {
  return {
    kind: 'file',
    name: baseName(path),
    path,
    size,
    extension: null,
    category: 'other',
    modified: null,
    accessed: null,
    created: null,
    isHidden: false,
    isSystem: false,
    isReadonly: false,
    allocatedSize: size,
    cloudOnly: false,
    ...over,
  };
}

// A folder whose totals are those of the children given; `loaded` false
// keeps the totals given in `over` and no children, as the back end sends
// unopened folders.
export function folder(path: string, children: TreeNode[] = [], over: Partial<FolderNode> = {}): FolderNode {
  let totalSize = 0;
  let allocatedSize = 0;
  let cloudOnlySize = 0;
  let fileCount = 0;
  let subfolderCount = 0;
  for (const c of children) {
    if (c.kind === 'folder') {
      totalSize += c.totalSize;
      allocatedSize += c.allocatedSize;
      cloudOnlySize += c.cloudOnlySize;
      fileCount += c.fileCount;
      subfolderCount += 1 + c.subfolderCount;
    } else {
      totalSize += c.size;
      allocatedSize += c.allocatedSize;
      if (c.cloudOnly) cloudOnlySize += c.size;
      fileCount += 1;
    }
  }
  return {
    kind: 'folder',
    name: path.endsWith(':/') ? path : baseName(path),
    path,
    totalSize,
    fileCount,
    subfolderCount,
    children,
    hasChildren: children.length > 0,
    childrenLoaded: true,
    modified: null,
    accessed: null,
    error: null,
    allocatedSize,
    cloudOnlySize,
    ...over,
  };
}

// An unopened folder as a scan reply holds it.
export const unopened = (path: string, totals: Partial<FolderNode> = {}) =>
  folder(path, [], { childrenLoaded: false, hasChildren: true, ...totals });

export function scanResult(root: FolderEntry, over: Partial<ScanResult> = {}): ScanResult {
  const { kind: _kind, ...plain } = root as FolderNode;
  void _kind;
  return {
    root: plain,
    driveTotal: 1_000_000,
    driveUsed: 600_000,
    driveFree: 400_000,
    scanDurationMs: 1234,
    errors: [],
    largestFiles: [],
    categoryTotals: [],
    sizeOnDiskMeasured: true,
    ...over,
  };
}

export function drive(letter: string, over: Partial<DriveInfo> = {}): DriveInfo {
  return {
    letter,
    name: 'Local Disk',
    fileSystem: 'ext4',
    totalBytes: 1000,
    freeBytes: 400,
    usedBytes: 600,
    driveType: 'fixed',
    ...over,
  };
}
