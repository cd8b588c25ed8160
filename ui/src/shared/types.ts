// The records the back end sends and receives, as JSON. Paths use '/'; a
// drive root is "C:/"; drive letters travel as one upper-case letter.

export const fileCategories = [
  'video',
  'audio',
  'image',
  'document',
  'archive',
  'application',
  'system',
  'code',
  'other',
] as const;
export type FileCategory = (typeof fileCategories)[number];

export type DriveType = 'removable' | 'fixed' | 'network' | 'cdRom' | 'ram' | 'unknown';

export interface DriveInfo {
  letter: string;
  name: string;
  fileSystem: string;
  totalBytes: number;
  freeBytes: number;
  usedBytes: number;
  driveType: DriveType | string;
}

export interface FileEntry {
  name: string;
  path: string;
  size: number;
  extension: string | null;
  category: FileCategory;
  modified: number | null;
  accessed: number | null;
  created: number | null;
  isHidden: boolean;
  isSystem: boolean;
  isReadonly: boolean;
  allocatedSize: number;
  cloudOnly: boolean;
}

export interface FolderEntry {
  name: string;
  path: string;
  totalSize: number;
  fileCount: number;
  subfolderCount: number;
  children: TreeNode[];
  hasChildren: boolean;
  childrenLoaded: boolean;
  modified: number | null;
  accessed: number | null;
  error: string | null;
  allocatedSize: number;
  cloudOnlySize: number;
}

export type FileNode = { kind: 'file' } & FileEntry;
export type FolderNode = { kind: 'folder' } & FolderEntry;
export type TreeNode = FileNode | FolderNode;

export interface ScanError {
  path: string;
  message: string;
}

export interface CategoryTotal {
  category: FileCategory;
  totalSize: number;
  fileCount: number;
  allocatedSize: number;
}

export interface ScanResult {
  root: FolderEntry;
  driveTotal: number;
  driveUsed: number;
  driveFree: number;
  scanDurationMs: number;
  errors: ScanError[];
  largestFiles: FileEntry[];
  categoryTotals: CategoryTotal[];
  sizeOnDiskMeasured: boolean;
}

export interface SnapshotMeta {
  savedAt: number;
  driveTotal: number;
  driveUsed: number;
  fileCount: number;
  folderCount: number;
}

export interface ScanProgress {
  filesScanned: number;
  foldersScanned: number;
  totalSizeSoFar: number;
  currentPath: string;
  elapsedMs: number;
}

export interface DeleteProgress {
  processed: number;
  total: number;
  currentPath: string;
}

export interface DeleteOutcome {
  path: string;
  success: boolean;
  error: string | null;
}

export interface DeleteResult {
  outcomes: DeleteOutcome[];
  totalFreed: number;
}

export interface DuplicateGroup {
  size: number;
  wasted: number;
  files: FileEntry[];
}

export interface DuplicateReport {
  groups: DuplicateGroup[];
  totalWasted: number;
  redundantFiles: number;
  truncated: boolean;
}

export interface SavedDuplicates {
  minSize: number;
  report: DuplicateReport;
  includeSystem?: boolean;
}

export interface McpStatus {
  enabled: boolean;
  running: boolean;
  port: number;
  url: string;
  key: string | null;
  error: string | null;
}

export type QueueSource = 'user' | 'ai';

export interface QueueItem {
  path: string;
  name: string;
  size: number;
  isFolder: boolean;
  source?: QueueSource;
}

export interface StagedItem {
  path: string;
  name: string;
  size: number;
  isFolder: boolean;
}

// What the updater's check answers when an update is published.
export interface UpdateRecord {
  rid: number;
  currentVersion?: string | null;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

// A message of the updater's download on its progress channel.
export type UpdateProgress =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
  title?: string;
}
