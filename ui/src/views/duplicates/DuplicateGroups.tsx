// The report's groups of identical files, one row per copy: a tick box in
// the selection mode, a click reveals the copy in the tree, a double-click
// shows it in the file manager.
import { memo, type MouseEvent } from 'react';
import { categoryColors } from '../../shared/formats/categories';
import { formatBytes, formatCount } from '../../shared/formats/numbers';
import { isolated } from '../../shared/formats/names';
import { displayPath } from '../../shared/formats/paths';
import { revealPath } from '../../shared/hooks/useRevealPath';
import { openShown } from '../../shared/open';
import type { DuplicateGroup, FileEntry } from '../../shared/types';
import { Name } from '../../shared/ui/Name';
import { RevealBusy } from '../../shared/ui/RevealBusy';

interface GroupsProps {
  groups: readonly DuplicateGroup[];
  selectionMode: boolean;
  selected: ReadonlySet<string>;
  staged: ReadonlyMap<string, unknown>;
  onTick(path: string): void;
  onMenu(file: FileEntry, e: MouseEvent): void;
}

// A group is known by its first copy: a deletion that takes copies out
// keeps the other groups' rows where they are.
export function DuplicateGroups({ groups, ...shared }: GroupsProps) {
  return (
    <div data-part="groups">
      {groups.map((group) => (
        <Group key={group.files[0]!.path} group={group} {...shared} />
      ))}
    </div>
  );
}

interface GroupProps extends Omit<GroupsProps, 'groups'> {
  group: DuplicateGroup;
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
