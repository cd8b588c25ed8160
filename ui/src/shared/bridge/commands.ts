// One function per command of the back end and per shell call the page
// makes. Each fixes the command's name and its argument keys, in order;
// stores and views never build an argument object of their own. Nothing is
// retried or timed out here, and failures reach the caller as they came (a
// plain text for the program's own commands). Reads of a drive's cached scan
// wait for the prunes of that drive already sent (pruneGate.ts).
import { channel, invoke } from './bridge';
import { afterPrunes, trackPrune } from './pruneGate';
import type {
  DeleteResult,
  DriveInfo,
  DuplicateReport,
  FileCategory,
  FileEntry,
  FolderEntry,
  McpStatus,
  QueueItem,
  SaveDialogOptions,
  SavedDuplicates,
  ScanResult,
  SnapshotMeta,
  TreeNode,
  UpdateProgress,
  UpdateRecord,
} from '../types';

export const mainWindow = 'main';

// Scanning and the scan cache.
export const scanDrive = (driveLetter: string) => invoke<ScanResult>('scan_drive', { driveLetter });
export const cancelScan = () => invoke<null>('cancel_scan', {});
export const listDrives = (includeNetwork = false) => invoke<DriveInfo[]>('list_drives', { includeNetwork });
export const getSnapshotInfo = (driveLetter: string) =>
  invoke<SnapshotMeta | null>('get_snapshot_info', { driveLetter });
export const loadSnapshot = (driveLetter: string) => invoke<ScanResult>('load_snapshot', { driveLetter });
export const saveSnapshot = (driveLetter: string) =>
  afterPrunes(driveLetter, () => invoke<null>('save_snapshot', { driveLetter }));
export const getFolderChildren = (driveLetter: string, path: string) =>
  afterPrunes(driveLetter, () => invoke<TreeNode[]>('get_folder_children', { driveLetter, path }));
export const getSubtree = (driveLetter: string, path: string, maxDepth: number) =>
  afterPrunes(driveLetter, () => invoke<FolderEntry>('get_subtree', { driveLetter, path, maxDepth }));
export const searchScan = (driveLetter: string, query: string, extensions: string[], folders: string[], limit: number) =>
  afterPrunes(driveLetter, () => invoke<TreeNode[]>('search_scan', { driveLetter, query, extensions, folders, limit }));
export const listLargestFiles = (driveLetter: string, limit: number, byAllocated = false) =>
  afterPrunes(driveLetter, () => invoke<FileEntry[]>('list_largest_files', { driveLetter, limit, byAllocated }));
export const listCategoryFiles = (driveLetter: string, category: FileCategory, limit: number, byAllocated = false) =>
  afterPrunes(driveLetter, () =>
    invoke<FileEntry[]>('list_category_files', { driveLetter, category, limit, byAllocated }),
  );

// Duplicates, reports, deletion.
export const findDuplicates = (driveLetter: string, minSize: number, limitGroups: number, includeSystem: boolean) =>
  afterPrunes(driveLetter, () =>
    invoke<DuplicateReport>('find_duplicates', { driveLetter, minSize, limitGroups, includeSystem }),
  );
export const getSavedDuplicates = (driveLetter: string) =>
  invoke<SavedDuplicates | null>('get_saved_duplicates', { driveLetter });
export const exportScan = (driveLetter: string, format: 'html' | 'csv', outPath: string) =>
  afterPrunes(driveLetter, () => invoke<null>('export_scan', { driveLetter, format, outPath }));
export const pruneCache = (driveLetter: string, paths: string[]) =>
  trackPrune(driveLetter, invoke<null>('prune_cache', { driveLetter, paths }));
export const deleteToRecycleBin = (paths: string[], confirmation: string) =>
  invoke<DeleteResult>('delete_to_recycle_bin', { paths, confirmation });
export const deletePermanently = (paths: string[], confirmation: string) =>
  invoke<DeleteResult>('delete_permanently', { paths, confirmation });

// The desktop.
export const openFile = (path: string) => invoke<null>('open_file', { path });
export const openInExplorer = (path: string) => invoke<null>('open_in_explorer', { path });
export const copyToClipboard = (text: string) => invoke<null>('copy_to_clipboard', { text });
export const isPortable = () => invoke<boolean>('is_portable', {});

// Sends one line to the application log and never fails or waits: logging
// must not raise a page error of its own.
export function logFrontend(message: string): void {
  try {
    invoke<null>('log_frontend', { message }).catch(() => undefined);
  } catch {
    // nothing to do
  }
}

// The assistant connector.
export const mcpStatus = () => invoke<McpStatus>('mcp_status', {});
export const mcpEnable = () => invoke<McpStatus>('mcp_enable', {});
export const mcpDisable = () => invoke<McpStatus>('mcp_disable', {});
export const mcpRegenerateKey = () => invoke<McpStatus>('mcp_regenerate_key', {});
export const mcpChangePort = () => invoke<McpStatus>('mcp_change_port', {});
// Each item goes as a new record of exactly five keys; no source means the user's.
export const mcpSyncQueue = (items: readonly QueueItem[]) =>
  invoke<null>('mcp_sync_queue', {
    items: items.map(({ path, name, size, isFolder, source }) => ({
      path,
      name,
      size,
      isFolder,
      source: source ?? 'user',
    })),
  });
export const mcpInstallClaudeDesktop = () => invoke<string>('mcp_install_claude_desktop', {});
export const mcpAddToClaudeCode = () => invoke<string>('mcp_add_to_claude_code', {});
export const mcpAddToCodex = () => invoke<string>('mcp_add_to_codex', {});
export const mcpAddToGemini = () => invoke<string>('mcp_add_to_gemini', {});

// The shell and its plugins.
export const appVersion = () => invoke<string>('plugin:app|version', {});
export const setWindowTitle = (value: string) => invoke<null>('plugin:window|set_title', { label: mainWindow, value });
export const destroyWindow = () => invoke<null>('plugin:window|destroy', { label: mainWindow });
export const saveDialog = (options: SaveDialogOptions) => invoke<string | null>('plugin:dialog|save', { options });
export const updaterCheck = () => invoke<UpdateRecord | null>('plugin:updater|check', {});
// The download's progress messages reach `onEvent` until the call has settled.
export async function updaterDownloadAndInstall(rid: number, onEvent: (message: UpdateProgress) => void): Promise<null> {
  const progress = channel(onEvent);
  try {
    return await invoke<null>('plugin:updater|download_and_install', { rid, onEvent: progress.value });
  } finally {
    progress.close();
  }
}
export const processRestart = () => invoke<null>('plugin:process|restart', {});
