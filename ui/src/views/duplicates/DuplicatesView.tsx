// The duplicates tab: the search settings, the report with its groups of
// identical files, ticking copies and staging them so that every group
// keeps one copy.
import { ChevronDown, Copy, RefreshCw, Trash2, TriangleAlert } from 'lucide-react';
import { memo, useCallback, useMemo, useState, type MouseEvent } from 'react';
import { openInExplorer } from '../../shared/bridge/commands';
import { categoryColors } from '../../shared/formats/categories';
import { formatBytes, formatCount } from '../../shared/formats/numbers';
import { isolated } from '../../shared/formats/names';
import { displayPath } from '../../shared/formats/paths';
import { revealPath } from '../../shared/hooks/useRevealPath';
import { useDeletionQueueStore } from '../../shared/stores/deletionQueueStore';
import { isOutOfDate, limitGroups, useDuplicatesStore } from '../../shared/stores/duplicatesStore';
import { useScanStore } from '../../shared/stores/scanStore';
import type { DuplicateGroup, FileEntry } from '../../shared/types';
import { Name } from '../../shared/ui/Name';
import { Spinner } from '../../shared/ui/Spinner';
import { DuplicateContextMenu } from './DuplicateContextMenu';
import { indexReport, planStaging, stagingMessage } from './staging';
import { RevealBusy } from '../../shared/ui/RevealBusy';

const sizeChoices: readonly [number, string][] = [
  [0, 'All sizes'],
  [1, '≥ 1 MB'],
  [10, '≥ 10 MB'],
  [100, '≥ 100 MB'],
];

const systemTooltip =
  'Windows, Program Files, ProgramData, AppData, tool folders such as .local and node_modules, and driver installer folders. Identical files there are normally needed.';

const openShown = (path: string) => openInExplorer(path).catch(() => undefined);

interface Menu {
  x: number;
  y: number;
  file: FileEntry;
}

export function DuplicatesView() {
  const drive = useScanStore((s) => s.selectedDrive);
  const treeVersion = useScanStore((s) => s.treeVersion);
  const report = useDuplicatesStore((s) => s.report);
  const minSizeMB = useDuplicatesStore((s) => s.minSizeMB);
  const includeSystem = useDuplicatesStore((s) => s.includeSystem);
  const running = useDuplicatesStore((s) => s.running);
  const error = useDuplicatesStore((s) => s.error);
  const computedFor = useDuplicatesStore((s) => s.computedFor);
  const selectionMode = useDuplicatesStore((s) => s.selectionMode);
  const selected = useDuplicatesStore((s) => s.selected);
  const staged = useDeletionQueueStore((s) => s.staged);
  const [message, setMessage] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);

  const index = useMemo(() => indexReport(report), [report]);
  const tickedSize = useMemo(() => {
    let total = 0;
    for (const path of selected) total += index.get(path)?.file.size ?? 0;
    return total;
  }, [selected, index]);
  const outOfDate = isOutOfDate(computedFor, drive, treeVersion);
  const searchInert = running || !drive;

  const search = () => {
    if (running || !drive) return;
    setMessage(null);
    void useDuplicatesStore.getState().run(drive, treeVersion);
  };

  // The same plan for the summary's button and the menu.
  const stageKeepingOneCopy = useCallback(
    (paths: readonly string[]) => {
      const queue = useDeletionQueueStore.getState();
      const plan = planStaging(index, paths, queue.staged);
      queue.stageMany(plan.staged);
      useDuplicatesStore.getState().clearSelected();
      setMessage(stagingMessage(plan));
    },
    [index],
  );

  const tick = useCallback((path: string) => {
    const store = useDuplicatesStore.getState();
    if (!store.selectionMode) store.setSelectionMode(true);
    store.toggleSelected(path);
  }, []);
  const openMenu = useCallback((file: FileEntry, e: MouseEvent) => {
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, file });
  }, []);
  const closeMenu = useCallback(() => setMenu(null), []);

  const choices = sizeChoices.some(([mb]) => mb === minSizeMB) ? sizeChoices : [...sizeChoices, [minSizeMB, `≥ ${minSizeMB} MB`] as const];

  let body;
  if (running) {
    body = (
      <div className="flex flex-col items-center gap-2 px-6 py-16 text-center" role="status">
        <Spinner size={24} className="text-blue-400" />
        <div className="text-sm text-slate-300">Hashing files across the drive…</div>
        <div className="text-xs text-slate-500">This can take a while on large drives.</div>
      </div>
    );
  } else if (error) {
    body = (
      <div role="alert" className="px-4 py-6 text-sm text-red-400">
        Couldn’t find duplicates: {error}
      </div>
    );
  } else if (report && report.groups.length === 0) {
    body = <div className="px-4 py-16 text-center text-sm text-slate-400">No duplicates found for that minimum size.</div>;
  } else if (report) {
    body = (
      <>
        <div
          data-part="summary"
          className="sticky top-0 z-10 flex flex-wrap items-center justify-between gap-2 border-b border-slate-800 bg-slate-950/80 px-3 py-2 text-xs backdrop-blur"
        >
          <div className="min-w-0 text-slate-300">
            {formatCount(report.groups.length)} groups · <span className="text-emerald-400">{formatBytes(report.totalWasted)}</span>{' '}
            reclaimable · {formatCount(report.redundantFiles)} redundant files
            {report.truncated && ` (top ${limitGroups} shown)`}
            {message && (
              <span data-part="message" className="ml-2 text-amber-400">
                {message}
              </span>
            )}
          </div>
          <div className="flex shrink-0 items-center gap-2">
            {selectionMode ? (
              <>
                <button
                  type="button"
                  title="Add the ticked files to the deletion queue"
                  disabled={selected.size === 0}
                  onClick={() => stageKeepingOneCopy([...selected])}
                  className="flex items-center gap-1.5 rounded-md border border-red-500/60 px-2.5 py-1 text-red-300 enabled:hover:bg-red-500/10 disabled:opacity-40"
                >
                  <Trash2 size={13} aria-hidden="true" />
                  Stage {selected.size} (frees {formatBytes(tickedSize)})
                </button>
                <button
                  type="button"
                  title="Leave selection mode (clears ticks)"
                  onClick={() => useDuplicatesStore.getState().setSelectionMode(false)}
                  className="rounded-md border border-slate-700 px-2.5 py-1 text-slate-300 hover:bg-slate-800"
                >
                  Close Selection
                </button>
              </>
            ) : (
              <button
                type="button"
                title="Show checkboxes so you can pick copies to delete"
                onClick={() => useDuplicatesStore.getState().setSelectionMode(true)}
                className="rounded-md border border-slate-700 px-2.5 py-1 text-slate-300 hover:bg-slate-800"
              >
                Select Duplicates
              </button>
            )}
          </div>
        </div>
        <div data-part="groups">
          {report.groups.map((group, i) => (
            <Group
              key={i}
              group={group}
              selectionMode={selectionMode}
              selected={selected}
              staged={staged}
              onTick={tick}
              onMenu={openMenu}
            />
          ))}
        </div>
      </>
    );
  } else {
    body = (
      <div className="flex flex-col items-center gap-2 px-6 py-16 text-center">
        <Copy size={28} className="text-slate-600" aria-hidden="true" />
        <div className="text-sm text-slate-300">Find duplicate files to reclaim space.</div>
        <div className="max-w-sm text-xs text-slate-500">
          Pick a minimum size and click “Find duplicates”. Files are compared by size and then by content, so only true
          duplicates are shown.
        </div>
      </div>
    );
  }

  const menuTicked = menu ? selected.has(menu.file.path) : false;

  return (
    <div data-view="duplicates" className="flex min-h-0 flex-1 flex-col bg-slate-950">
      <div data-part="settings" className="flex flex-wrap items-center gap-3 border-b border-slate-800 px-3 py-2 text-xs text-slate-300">
        <label className="flex items-center gap-1.5">
          Minimum size
          <span className="relative flex items-center">
            <select
              value={minSizeMB}
              onChange={(e) => useDuplicatesStore.getState().setMinSizeMB(Number(e.target.value))}
              className="appearance-none rounded-md border border-slate-700 bg-slate-900 py-0.5 pr-6 pl-2 text-slate-200 hover:bg-slate-800"
            >
              {choices.map(([mb, label]) => (
                <option key={mb} value={mb}>
                  {label}
                </option>
              ))}
            </select>
            <ChevronDown size={12} className="pointer-events-none absolute right-1.5 text-slate-400" aria-hidden="true" />
          </span>
        </label>
        <label className="flex items-center gap-1.5" title={systemTooltip}>
          <input
            type="checkbox"
            checked={includeSystem}
            onChange={(e) => useDuplicatesStore.getState().setIncludeSystem(e.target.checked)}
            className="size-3.5 accent-blue-500"
          />
          Include system and program folders
        </label>
        <button
          type="button"
          data-part="search"
          disabled={searchInert}
          onClick={search}
          className="flex items-center gap-1.5 rounded-md bg-blue-600 px-3 py-1 font-medium text-white enabled:hover:bg-blue-500 disabled:opacity-50"
        >
          {running ? <Spinner size={13} /> : <RefreshCw size={13} aria-hidden="true" />}
          {report ? 'Rescan' : 'Find duplicates'}
        </button>
        {outOfDate && !running && (
          <span data-part="stale" className="flex items-center gap-1 text-amber-400">
            <TriangleAlert size={13} aria-hidden="true" />
            Out of date, rescan
          </span>
        )}
      </div>
      {includeSystem ? (
        <div data-part="note" className="bg-amber-500/10 px-3 py-1.5 text-xs text-amber-300">
          Including system and program folders. Identical files there are usually needed by Windows or your apps. Only delete them
          if you are sure.
        </div>
      ) : (
        <div data-part="note" className="px-3 py-1.5 text-xs text-slate-500">
          Windows, program, app data and tool folders are skipped. Check each file before deleting: some programs installed
          elsewhere keep identical copies on purpose.
        </div>
      )}
      <div data-part="body" className="min-h-0 flex-1 overflow-y-auto">
        {body}
      </div>
      {menu && (
        <DuplicateContextMenu
          x={menu.x}
          y={menu.y}
          file={menu.file}
          ticked={menuTicked}
          tickedCount={selected.size}
          onClose={closeMenu}
          onStage={() => stageKeepingOneCopy(menuTicked && selected.size > 1 ? [...selected] : [menu.file.path])}
          onToggle={() => tick(menu.file.path)}
          onOpen={() => void openShown(menu.file.path)}
        />
      )}
    </div>
  );
}

interface GroupProps {
  group: DuplicateGroup;
  selectionMode: boolean;
  selected: ReadonlySet<string>;
  staged: ReadonlyMap<string, unknown>;
  onTick(path: string): void;
  onMenu(file: FileEntry, e: MouseEvent): void;
}

function Group({ group, selectionMode, selected, staged, onTick, onMenu }: GroupProps) {
  return (
    <section data-part="group" className="border-b border-slate-800/60 py-1">
      <div className="px-3 py-1 text-xs text-slate-400">
        {formatBytes(group.size)} each · {formatCount(group.files.length)} copies ·{' '}
        <span className="text-emerald-400">{formatBytes(group.wasted)}</span> reclaimable
      </div>
      {group.files.map((file) => (
        <FileRow
          key={file.path}
          file={file}
          selectionMode={selectionMode}
          ticked={selected.has(file.path)}
          staged={staged.has(file.path)}
          onTick={onTick}
          onMenu={onMenu}
        />
      ))}
    </section>
  );
}

interface RowProps {
  file: FileEntry;
  selectionMode: boolean;
  ticked: boolean;
  staged: boolean;
  onTick(path: string): void;
  onMenu(file: FileEntry, e: MouseEvent): void;
}

const FileRow = memo(function FileRow({ file, selectionMode, ticked, staged, onTick, onMenu }: RowProps) {
  const shown = displayPath(file.path);
  return (
    <div
      data-path={file.path}
      aria-selected={ticked}
      onContextMenu={(e) => onMenu(file, e)}
      className={`flex items-center gap-2 px-3 text-xs ${ticked ? 'bg-red-500/10' : 'hover:bg-slate-900'}`}
    >
      {selectionMode && (
        <input
          type="checkbox"
          checked={ticked}
          title="Select this copy for deletion"
          aria-label={`Select ${file.name}`}
          onChange={() => onTick(file.path)}
          className="size-3.5 shrink-0 accent-red-500"
        />
      )}
      <button
        type="button"
        title={`${isolated(shown)}. Ctrl+click to select, double-click to open in Explorer`}
        onClick={(e) => {
          if (e.ctrlKey || e.metaKey) {
            onTick(file.path);
            return;
          }
          // A double-click's second click does not reveal again.
          if (e.detail < 2) void revealPath(file.path, false);
        }}
        onDoubleClick={() => void openShown(file.path)}
        className="flex min-w-0 flex-1 items-center gap-2 py-1 text-left outline-none focus-visible:bg-slate-800"
      >
        <span className="size-2.5 shrink-0 rounded-full" style={{ background: categoryColors[file.category] }} aria-hidden="true" />
        <Name className="max-w-[40%] shrink-0 truncate text-slate-200" text={file.name} />
        <Name className="min-w-0 flex-1 truncate text-slate-500" text={shown} />
        <RevealBusy path={file.path} />
        {staged && (
          <span data-part="staged" className="shrink-0 rounded bg-red-500/20 px-1 text-[10px] font-semibold text-red-300">
            Staged
          </span>
        )}
      </button>
    </div>
  );
});
