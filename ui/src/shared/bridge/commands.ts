// One function per command of the back end and per shell call the page
// makes. Each fixes the command's name and its argument keys, in order;
// stores and views never build an argument object of their own. The back
// end's names and keys are typed by its command table (generated/contract.ts),
// so a key renamed on one side only fails to build. Nothing is retried or
// timed out here, and failures reach the caller as they came (a plain text
// for the program's own commands). Reads of a drive's cached scan wait for
// the prunes of that drive already sent (pruneGate.ts).
import type { CommandArgs, CommandName, CommandReplies as Replies } from '../generated/contract';
import { channel, invoke, invokeJson } from './bridge';
import { afterPrunes, trackPrune } from './pruneGate';
import type {
  FileCategory,
  QueueItem,
  SaveDialogOptions,
  UpdateProgress,
  UpdateRecord,
} from '../types';

// A command of the back end with the keys its table row reads.
const call = <C extends CommandName>(cmd: C, args: CommandArgs[C]) => invoke<Replies[C]>(cmd, args);

export const mainWindow = 'main';

// Scanning and the scan cache.
export const scanDrive = (driveLetter: string) => call('scan_drive', { driveLetter });
export const cancelScan = () => call('cancel_scan', {});
export const listDrives = (includeNetwork = false) => call('list_drives', { includeNetwork });
export const getSnapshotInfo = (driveLetter: string) => call('get_snapshot_info', { driveLetter });
export const loadSnapshot = (driveLetter: string) => call('load_snapshot', { driveLetter });
export const saveSnapshot = (driveLetter: string) =>
  afterPrunes(driveLetter, () => call('save_snapshot', { driveLetter }));
// The cached scan with its root cut to one level; null when none is cached.
export const getCachedScan = (driveLetter: string) =>
  afterPrunes(driveLetter, () => call('get_cached_scan', { driveLetter }));
export const getFolderChildren = (driveLetter: string, path: string) =>
  afterPrunes(driveLetter, () => call('get_folder_children', { driveLetter, path }));
export const getSubtree = (driveLetter: string, path: string, maxDepth: number) =>
  afterPrunes(driveLetter, () => call('get_subtree', { driveLetter, path, maxDepth }));
export const searchScan = (driveLetter: string, query: string, extensions: string[], folders: string[], limit: number) =>
  afterPrunes(driveLetter, () => call('search_scan', { driveLetter, query, extensions, folders, limit }));
export const listLargestFiles = (driveLetter: string, limit: number, byAllocated = false) =>
  afterPrunes(driveLetter, () => call('list_largest_files', { driveLetter, limit, byAllocated }));
export const listCategoryFiles = (driveLetter: string, category: FileCategory, limit: number, byAllocated = false) =>
  afterPrunes(driveLetter, () =>
    call('list_category_files', { driveLetter, category, limit, byAllocated }),
  );

// Duplicates, reports, deletion.
export const findDuplicates = (driveLetter: string, minSize: number, limitGroups: number, includeSystem: boolean) =>
  afterPrunes(driveLetter, () =>
    call('find_duplicates', { driveLetter, minSize, limitGroups, includeSystem }),
  );
export const getSavedDuplicates = (driveLetter: string) =>
  call('get_saved_duplicates', { driveLetter });
export const exportScan = (driveLetter: string, format: 'html' | 'csv', outPath: string) =>
  afterPrunes(driveLetter, () => call('export_scan', { driveLetter, format, outPath }));
export const pruneCache = (driveLetter: string, paths: string[]) =>
  trackPrune(driveLetter, call('prune_cache', { driveLetter, paths }));
export const deleteToRecycleBin = (paths: string[], confirmation: string) =>
  call('delete_to_recycle_bin', { paths, confirmation });
export const deletePermanently = (paths: string[], confirmation: string) =>
  call('delete_permanently', { paths, confirmation });

// The desktop.
export const openFile = (path: string) => call('open_file', { path });
export const openInExplorer = (path: string) => call('open_in_explorer', { path });
export const copyToClipboard = (text: string) => call('copy_to_clipboard', { text });
export const isPortable = () => call('is_portable', {});

// Sends one line to the application log and never fails or waits: logging
// must not raise a page error of its own.
export function logFrontend(message: string): void {
  try {
    call('log_frontend', { message }).catch(() => undefined);
  } catch {
    // nothing to do
  }
}

// The assistant connector.
export const mcpStatus = () => call('mcp_status', {});
export const mcpEnable = () => call('mcp_enable', {});
export const mcpDisable = () => call('mcp_disable', {});
export const mcpRegenerateKey = () => call('mcp_regenerate_key', {});
export const mcpChangePort = () => call('mcp_change_port', {});
// Queue items as the mirror carries them: each one's five keys, a missing
// source being the user's, as JSON texts joined by commas, in UTF-8. The
// queue keeps these runs from one mirror to the next (they go to the shell
// as they are), so a mirror after one change encodes one run, not the queue.
const utf8 = new TextEncoder();
export const mirrorItems = (items: readonly QueueItem[]) =>
  utf8.encode(
    JSON.stringify(items.map(({ path, name, size, isFolder, source }) => ({ path, name, size, isFolder, source: source ?? 'user' }))).slice(1, -1),
  );
const mirrorKey: keyof CommandArgs['mcp_sync_queue'] = 'items';
// `runs`: the queue in order, in runs made by `mirrorItems`.
export const mcpSyncQueue = (runs: readonly Uint8Array[]) =>
  invokeJson<Replies['mcp_sync_queue']>('mcp_sync_queue', [
    `{"${mirrorKey}":[`,
    ...runs.flatMap((run, i) => (i === 0 ? [run] : [',', run])),
    ']}',
  ]);
export const mcpInstallClaudeDesktop = () => call('mcp_install_claude_desktop', {});
export const mcpAddToClaudeCode = () => call('mcp_add_to_claude_code', {});
export const mcpAddToCodex = () => call('mcp_add_to_codex', {});
export const mcpAddToGemini = () => call('mcp_add_to_gemini', {});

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
