// The records the back end sends and receives, as JSON. Their keys and types
// come from the back end's field tables (generated/contract.ts); the page
// narrows a few texts to the values it knows. Paths use '/'; a drive root is
// "C:/"; drive letters travel as one upper-case letter.
import type * as contract from './generated/contract';

export { fileCategories } from './generated/contract';
export type {
  CategoryTotal,
  DeleteOutcome,
  DeleteProgress,
  DeleteResult,
  DuplicateGroup,
  DuplicateReport,
  FileCategory,
  FileEntry,
  FileNode,
  FolderEntry,
  FolderNode,
  McpStatus,
  SavedDuplicates,
  ScanError,
  ScanProgress,
  ScanResult,
  SnapshotMeta,
  StagedItem,
  TreeNode,
} from './generated/contract';

export type DriveType = 'removable' | 'fixed' | 'network' | 'cdRom' | 'ram' | 'unknown';

export interface DriveInfo extends Omit<contract.DriveInfo, 'driveType'> {
  driveType: DriveType | string;
}

export type QueueSource = 'user' | 'ai';

// No source is the user's.
export interface QueueItem extends Omit<contract.QueueItem, 'source'> {
  source?: QueueSource;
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
