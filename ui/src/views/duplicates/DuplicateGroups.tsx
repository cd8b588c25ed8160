// The report's groups of identical files, one row per copy: a tick box in
// the selection mode, a click reveals the copy in the tree, a double-click
// shows it in the file manager.
//
// Every row is drawn, but what the user waits for follows the screen: a new
// report draws the groups of its first screen with the answer and the others
// a few screens a frame after it; a change that touches every group (the
// selection mode, the queue, a clean-up) redraws the groups in view at once
// and the others in turn, from the first in view down and round; a tick
// redraws its own group alone. Runs of groups off screen are laid out only
// when they come near it.
import { memo, useCallback, useMemo, useState, type MouseEvent, type ReactNode } from 'react';
import { categoryColors } from '../../shared/formats/categories';
import { formatBytes, formatCount } from '../../shared/formats/numbers';
import { isolated, markBidi } from '../../shared/formats/names';
import { displayPath } from '../../shared/formats/paths';
import { useInTurn } from '../../shared/hooks/useInTurn';
import { revealPath } from '../../shared/hooks/useRevealPath';
import { openShown } from '../../shared/open';
import type { DuplicateGroup, FileEntry } from '../../shared/types';
import { revealKey, useBusyStore } from '../../shared/stores/busyStore';
import { BusyMark } from '../../shared/ui/RevealBusy';
import { copyPlaces, groupHeight, groupRows, groupsWithin, keptGroups, marksAfter, marksBy, marksIn, roundFrom, rowsInView, runsOfCopies } from './drawing';

// The screens drawn or redrawn a frame after the first.
const screensPerFrame = 8;
// The rows of a run of groups laid out together.
const rowsPerRun = 300;

interface GroupsProps {
  groups: readonly DuplicateGroup[];
  // The scrolling body's height, which sets a screen of rows.
  height: number;
  selectionMode: boolean;
  selected: ReadonlySet<string>;
  staged: { has(path: string): boolean };
  onTick(path: string): void;
  onMenu(file: FileEntry, e: MouseEvent): void;
}

// What a group's rows show: a change of any of it redraws the group.
interface GroupView {
  group: DuplicateGroup;
  selectionMode: boolean;
  // One mark a copy, '1' where it is ticked (or queued); '' for none.
  ticks: string;
  staged: string;
}

interface Shown {
  view: GroupView;
  round: object;
}

type Observe = (element: Element | null, key: string) => (() => void) | undefined;

// The keys of the groups in view, followed as the body scrolls.
function useGroupsInView(): [ReadonlySet<string>, Observe] {
  const [inView, setInView] = useState<ReadonlySet<string>>(() => new Set());
  const [observe] = useState(() => {
    const keys = new WeakMap<Element, string>();
    const seen = new Set<string>();
    let observer: IntersectionObserver | null = null;
    const watch: Observe = (element, key) => {
      if (!element || typeof IntersectionObserver === 'undefined') return;
      observer ??= new IntersectionObserver((entries) => {
        let changed = false;
        for (const entry of entries) {
          const key = keys.get(entry.target);
          if (key === undefined || entry.isIntersecting === seen.has(key)) continue;
          if (entry.isIntersecting) seen.add(key);
          else seen.delete(key);
          changed = true;
        }
        if (changed) setInView(new Set(seen));
      });
      keys.set(element, key);
      observer.observe(element);
      return () => {
        observer?.unobserve(element);
        if (seen.delete(key)) setInView(new Set(seen));
      };
    };
    return watch;
  });
  return [inView, observe];
}

// A group is known by its first copy: a deletion that takes copies out
// keeps the other groups' rows where they are.
const keyOf = (group: DuplicateGroup) => group.files[0]!.path;

const sameView = (a: GroupView, b: GroupView) =>
  a.group === b.group && a.selectionMode === b.selectionMode && a.ticks === b.ticks && a.staged === b.staged;

export function DuplicateGroups({ groups, height, selectionMode, selected, staged, onTick, onMenu }: GroupsProps) {
  const screen = rowsInView(height);
  const step = screen * screensPerFrame;
  const rows = useMemo(() => groupRows(groups), [groups]);

  // Groups drawn: a new report's first screen, then the rest; a clean-up
  // keeps every group drawn before.
  const drawnRows = useInTurn(groups, rows.total, screen, { step, kept: (before, drawn) => keptGroups(before, drawn, groups, keyOf) });
  const drawn = groupsWithin(rows, drawnRows);

  // A change that touches every group begins a round of redrawing them from
  // the first group then in view.
  const [inView, observe] = useGroupsInView();
  const [lastRound, setRound] = useState(() => ({ groups, selectionMode, staged, first: 0 }));
  let round = lastRound;
  if (round.groups !== groups || round.selectionMode !== selectionMode || round.staged !== staged) {
    round = { groups, selectionMode, staged, first: Math.max(groups.findIndex((g) => inView.has(keyOf(g))), 0) };
    setRound(round);
  }
  const redrawn = useInTurn(round, rows.total, 0, { step });
  const place = roundFrom(rows, round.first);

  const places = useMemo(() => copyPlaces(groups), [groups]);
  // A tick makes its own group's marks again, not every group's.
  const [lastTicks, setTicks] = useState(() => ({ groups, paths: selected, marks: marksIn(groups, places, selected) }));
  let tickMarks = lastTicks.marks;
  if (lastTicks.groups !== groups || lastTicks.paths !== selected) {
    tickMarks = lastTicks.groups === groups ? marksAfter(groups, places, lastTicks, selected) : marksIn(groups, places, selected);
    setTicks({ groups, paths: selected, marks: tickMarks });
  }

  // What each group shows, and the round whose inputs it was drawn with: it
  // keeps that until it is in view or its turn comes; one drawn in this round
  // already follows its ticks at once.
  const [shown, setShown] = useState<ReadonlyMap<string, Shown>>(() => new Map());
  const entries = new Map<string, Shown>();
  let changed = false;
  for (let i = 0; i < drawn; i += 1) {
    const group = groups[i]!;
    const key = keyOf(group);
    const had = shown.get(key);
    let entry = had;
    if (!had || inView.has(key) || place(i) < redrawn) {
      const wanted: GroupView = { group, selectionMode, ticks: tickMarks[i]!, staged: marksBy(staged, group) };
      const view = had && sameView(had.view, wanted) ? had.view : wanted;
      if (!had || had.view !== view || had.round !== round) entry = { view, round };
    } else if (had.round === round && had.view.ticks !== tickMarks[i]) {
      entry = { view: { ...had.view, ticks: tickMarks[i]! }, round };
    }
    if (entry !== had) changed = true;
    entries.set(key, entry!);
  }
  if (changed || entries.size !== shown.size) setShown(entries);

  // The groups in runs of a few hundred rows, each laid out on its own and
  // only near the screen: a change inside one lays out that run alone, and
  // the body's own layout passes over a few dozen runs, not every group.
  const [lastRuns, setRuns] = useState(() => ({ groups, of: runsOfCopies(groups, rowsPerRun) }));
  let runOf = lastRuns.of;
  if (lastRuns.groups !== groups) {
    if (!groups.every((g) => runOf.has(keyOf(g)))) runOf = runsOfCopies(groups, rowsPerRun);
    setRuns({ groups, of: runOf });
  }
  const runs: { run: number; height: number; members: ReactNode[] }[] = [];
  for (const [key, { view }] of entries) {
    const run = runOf.get(key) ?? -1;
    let last = runs.at(-1);
    if (last?.run !== run) runs.push((last = { run, height: 0, members: [] }));
    last.height += groupHeight(view.group);
    last.members.push(<Group key={key} {...view} observe={observe} onTick={onTick} onMenu={onMenu} />);
  }

  return (
    <div data-part="groups" data-drawn={drawn === groups.length ? 'all' : 'part'}>
      {runs.map(({ run, height, members }) => (
        <div key={run} data-part="run" style={{ contentVisibility: 'auto', contain: 'strict', height }}>
          {members}
        </div>
      ))}
    </div>
  );
}

interface GroupProps extends GroupView {
  observe: Observe;
  onTick(path: string): void;
  onMenu(file: FileEntry, e: MouseEvent): void;
}

// The copy of the group whose reveal in the tree is slow, if any.
const revealingIn = (busy: ReadonlyMap<string, number>, group: DuplicateGroup) =>
  busy.size === 0 ? null : (group.files.find((f) => busy.has(revealKey(f.path)))?.path ?? null);

const Group = memo(function Group({ group, selectionMode, ticks, staged, observe, onTick, onMenu }: GroupProps) {
  const key = keyOf(group);
  const watched = useCallback((element: HTMLElement | null) => observe(element, key), [observe, key]);
  // One subscription a group rather than one a row.
  const revealing = useBusyStore((s) => revealingIn(s.busy, group));
  return (
    <section
      ref={watched}
      data-part="group"
      className="border-b border-slate-800/60 py-1"
    >
      <div className="h-6 px-3 py-1 text-xs text-slate-400">
        {formatBytes(group.size)} each · {formatCount(group.files.length)} copies ·{' '}
        <span className="text-emerald-400">{formatBytes(group.wasted)}</span> reclaimable
      </div>
      {group.files.map((file, i) => (
        <FileRow
          key={file.path}
          file={file}
          selectionMode={selectionMode}
          ticked={ticks[i] === '1'}
          staged={staged[i] === '1'}
          revealing={revealing === file.path}
          onTick={onTick}
          onMenu={onMenu}
        />
      ))}
    </section>
  );
});

interface RowProps {
  file: FileEntry;
  selectionMode: boolean;
  ticked: boolean;
  staged: boolean;
  revealing: boolean;
  onTick(path: string): void;
  onMenu(file: FileEntry, e: MouseEvent): void;
}

// Names and paths drawn as <Name> draws them, without a component of their
// own: a report holds tens of thousands of rows.
const FileRow = memo(function FileRow({ file, selectionMode, ticked, staged, revealing, onTick, onMenu }: RowProps) {
  const shown = displayPath(file.path);
  return (
    <div
      data-path={file.path}
      aria-selected={ticked}
      onContextMenu={(e) => onMenu(file, e)}
      className={`flex h-6 items-center gap-2 px-3 text-xs ${ticked ? 'bg-red-500/10' : 'hover:bg-slate-900'}`}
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
        <bdi className="max-w-[40%] shrink-0 truncate text-slate-200">{markBidi(file.name)}</bdi>
        <bdi className="min-w-0 flex-1 truncate text-slate-500">{markBidi(shown)}</bdi>
        {revealing && <BusyMark />}
        {staged && (
          <span data-part="staged" className="shrink-0 rounded bg-red-500/20 px-1 text-[10px] font-semibold text-red-300">
            Staged
          </span>
        )}
      </button>
    </div>
  );
});
