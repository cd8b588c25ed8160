// The duplicates tab: the search settings, the report's summary and its
// groups of identical files (each in a file of its own), ticking copies and
// staging them so that every group keeps one copy.
import { Copy } from 'lucide-react';
import { useCallback, useMemo, useState, type MouseEvent } from 'react';
import { useElementSize } from '../../shared/hooks/useElementSize';
import { useDeletionQueueStore } from '../../shared/stores/deletionQueueStore';
import { isOutOfDate, shownGroupsCleared, useDuplicatesStore } from '../../shared/stores/duplicatesStore';
import { useScanStore } from '../../shared/stores/scanStore';
import { openShown } from '../../shared/open';
import type { FileEntry } from '../../shared/types';
import { Spinner } from '../../shared/ui/Spinner';
import { DuplicateContextMenu } from './DuplicateContextMenu';
import { DuplicateGroups } from './DuplicateGroups';
import { DuplicateSettings } from './DuplicateSettings';
import { DuplicateSummary } from './DuplicateSummary';
import { indexReport, planStaging, stagingMessage } from './staging';

interface Menu {
  x: number;
  y: number;
  file: FileEntry;
}

export function DuplicatesView() {
  const drive = useScanStore((s) => s.selectedDrive);
  const treeVersion = useScanStore((s) => s.treeVersion);
  const report = useDuplicatesStore((s) => s.report);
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
  const cleared = shownGroupsCleared(report);
  const outOfDate = isOutOfDate(computedFor, drive, treeVersion) || cleared;
  const [bodyRef, bodySize] = useElementSize<HTMLDivElement>('duplicates-body');
  const searchInert = running || !drive;

  const search = () => {
    if (running || !drive) return;
    setMessage(null);
    void useDuplicatesStore.getState().run(drive, treeVersion);
  };

  // The same plan for the summary's button and the menu.
  const stageKeepingOneCopy = useCallback(
    (paths: Iterable<string>) => {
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
  } else if (cleared) {
    body = <div className="px-4 py-16 text-center text-sm text-slate-400">The groups shown were cleared. Rescan to find the next ones.</div>;
  } else if (report && report.groups.length === 0) {
    body = <div className="px-4 py-16 text-center text-sm text-slate-400">No duplicates found for that minimum size.</div>;
  } else if (report) {
    body = (
      <>
        <DuplicateSummary
          report={report}
          message={message}
          selectionMode={selectionMode}
          tickedCount={selected.size}
          tickedSize={tickedSize}
          onStageTicked={() => stageKeepingOneCopy(selected)}
        />
        <DuplicateGroups
          groups={report.groups}
          height={bodySize.height}
          selectionMode={selectionMode}
          selected={selected}
          staged={staged}
          onTick={tick}
          onMenu={openMenu}
        />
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
      <DuplicateSettings
        running={running}
        hasReport={report !== null}
        outOfDate={outOfDate}
        searchInert={searchInert}
        onSearch={search}
      />
      {/* Its size is the column's: what changes around it (a dialog, the
          queue's strip) does not lay out the groups inside. */}
      <div ref={bodyRef} data-part="body" className="min-h-0 flex-1 overflow-y-auto [contain:strict]">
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
          onStage={() => stageKeepingOneCopy(menuTicked && selected.size > 1 ? selected : [menu.file.path])}
          onToggle={() => tick(menu.file.path)}
          onOpen={() => void openShown(menu.file.path)}
        />
      )}
    </div>
  );
}
