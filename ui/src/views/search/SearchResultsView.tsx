// The matches of the search, in place of the tree while the search is
// active and its results are open. Every change of the drive, the query as
// typed, the extensions or the active scopes sends search_scan at once; only
// the latest request's answer is shown. A click reveals the match in the tree.
import { memo, useCallback, useEffect, useMemo, useState, type MouseEvent } from 'react';
import { flushSync } from 'react-dom';
import { searchScan } from '../../shared/bridge/commands';
import { isolated } from '../../shared/formats/names';
import { useElementSize } from '../../shared/hooks/useElementSize';
import { useInTurn } from '../../shared/hooks/useInTurn';
import { useRevealPath } from '../../shared/hooks/useRevealPath';
import { useSizeMode } from '../../shared/hooks/useSizeMode';
import { useLatest } from '../../shared/loads';
import { mark } from '../../shared/perf';
import { usePrunesAnswered } from '../../shared/stores/prunedStore';
import { useScanStore } from '../../shared/stores/scanStore';
import { activeScopes, searchResultLimit, useSearchStore } from '../../shared/stores/searchStore';
import type { TreeNode } from '../../shared/types';
import { ResultsColumnHeader } from './ResultsColumnHeader';
import { keptHead, resultRowsKept, sortedRows, type ResultRowData } from './resultRows';
import { SearchResultMenu } from './SearchResultMenu';
import { describeSearch } from './searchText';
import '../../shared/ui/tree.css';
import { RevealBusy } from '../../shared/ui/RevealBusy';

const iconSize = { width: 15, height: 15, backgroundSize: '15px 15px' };

const noResults: readonly TreeNode[] = [];

// Rows drawn with a new answer: those the list's view holds (a row is 32 px
// high), so that its first screen is whole at once and no frame lays out
// rows nobody sees while the query is still being typed; the rest follow a
// screen a frame once no newer keystroke waits for its answer, so that a
// key read between two of those frames waits little for either.
const rowHeight = 32;
const rowsInView = (height: number) => Math.ceil((height || 20 * rowHeight) / rowHeight) + 1;

interface Menu {
  x: number;
  y: number;
  node: TreeNode;
}

function headline(searching: boolean, count: number): string {
  if (searching) return 'Searching…';
  if (count >= searchResultLimit) return `First ${searchResultLimit} matches`;
  return `${count} match${count === 1 ? '' : 'es'}`;
}

interface RowProps {
  row: ResultRowData;
  onOpen(node: TreeNode): void;
  onMenu(e: MouseEvent, node: TreeNode): void;
}

// Names and paths as <Name> draws them (marked, each in its own isolate),
// from texts made once per answer.
const ResultRow = memo(function ResultRow({ row, onOpen, onMenu }: RowProps) {
  const { node } = row;
  return (
    <button
      type="button"
      data-path={node.path}
      onClick={() => onOpen(node)}
      onContextMenu={(e) => onMenu(e, node)}
      className="flex h-8 w-full items-center gap-2 px-3 text-left text-sm hover:bg-slate-800/50 focus-visible:bg-slate-800/50 focus-visible:outline-none"
    >
      {/* The tree's icons, drawn as background images: 500 inline drawings
          cost far more to lay out and paint. */}
      <span className={`tree-icon ${row.icon}`} style={iconSize} />
      <bdi className="max-w-[60%] shrink-0 truncate text-slate-200">{row.name}</bdi>
      <bdi className="min-w-0 flex-1 truncate text-xs text-slate-600">{row.path}</bdi>
      <RevealBusy path={node.path} />
      <span className="w-40 shrink-0 text-xs text-slate-400">{row.created}</span>
      <span className="w-20 shrink-0 text-right font-mono text-xs text-slate-400">{row.size}</span>
    </button>
  );
});

// `hidden`: mounted, and asking, before it is shown.
export function SearchResultsView({ hidden = false }: { hidden?: boolean }) {
  const hasResult = useScanStore((s) => s.result !== null);
  const drive = useScanStore((s) => s.selectedDrive);
  const query = useSearchStore((s) => s.query);
  const extensions = useSearchStore((s) => s.extensions);
  const folders = useSearchStore((s) => s.folders);
  const sortKey = useSearchStore((s) => s.sortKey);
  const sortDir = useSearchStore((s) => s.sortDir);
  const setSort = useSearchStore((s) => s.setSort);
  const mode = useSizeMode();
  const reveal = useRevealPath();
  const latest = useLatest();
  const [menu, setMenu] = useState<Menu | null>(null);
  const [error, setError] = useState<string | null>(null);

  const scopes = activeScopes(folders, drive);
  const q = query.trim();
  // The inputs of a request: the query as typed (a blank added at the end
  // asks again), the extensions and the searched folders (scope changes that
  // leave those as they were send nothing); '' when nothing is to be sent.
  const key = !drive || (q === '' && extensions.length === 0) ? '' : JSON.stringify([drive, query, extensions, scopes.map((f) => f.path)]);
  // One request for each change of the inputs, even back to earlier ones.
  // A deletion's answered prune of the drive asks again, so deleted files leave.
  const pruned = usePrunesAnswered(drive);
  const [request, setRequest] = useState<{ key: string; pruned: number }>({ key, pruned });
  if (request.key !== key || request.pruned !== pruned) setRequest({ key, pruned });
  // The latest answer, with the request it answers.
  const [shown, setShown] = useState<{ request: object | null; results: readonly TreeNode[] }>({ request: null, results: noResults });
  if (key === '' && shown.results.length > 0) setShown({ request: null, results: noResults });
  const fresh = shown.request === request;
  const searching = key !== '' && !fresh;
  // What the list draws: the answer of the newest request, else what it drew
  // before. An answer whose request a newer keystroke replaced while it was
  // being drawn is never drawn.
  const [drawn, setDrawn] = useState<readonly TreeNode[]>(noResults);
  const results = key === '' ? noResults : fresh ? shown.results : drawn;
  if (results !== drawn) setDrawn(results);

  useEffect(() => {
    const current = latest.next();
    if (request.key === '') return;
    const [letter, typed, exts, paths] = JSON.parse(request.key) as [string, string, string[], string[]];
    // Drawn at once, in the reply's own task: its first screen is small, so
    // the next keystroke waits little for it, and the frame that follows
    // shows it.
    const settle = (found: readonly TreeNode[]) => {
      if (!current()) return;
      mark('quillvane:search-reply');
      flushSync(() => setShown({ request, results: found }));
    };
    searchScan(letter, typed.trim(), exts, paths, searchResultLimit).then(settle, () => settle([]));
  }, [request, latest]);

  // For the benchmark: the newest request's answer on screen.
  useEffect(() => {
    if (shown.request === null || !fresh) return;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => mark('quillvane:search-results-painted'));
    });
    return () => cancelAnimationFrame(frame);
  }, [shown, fresh]);

  const [rowsOf] = useState(resultRowsKept);
  const rows = useMemo(() => rowsOf(results, mode), [rowsOf, results, mode]);
  const sorted = useMemo(() => sortedRows(rows, sortKey, sortDir, mode), [rows, sortKey, sortDir, mode]);

  const open = useCallback(
    (node: TreeNode) =>
      void reveal(node.path, node.kind === 'folder').then(() => useSearchStore.getState().closeResults()),
    [reveal],
  );
  const onMenu = useCallback((e: MouseEvent, node: TreeNode) => {
    e.preventDefault();
    setError(null);
    setMenu({ x: e.clientX, y: e.clientY, node });
  }, []);

  // The same elements while the rows are the same: a keystroke redraws the
  // header, not 500 rows. Keyed by place: a new answer's rows rewrite the
  // texts of those drawn before rather than building rows anew.
  const list = useMemo(
    () => sorted.map((row, i) => <ResultRow key={i} row={row} onOpen={open} onMenu={onMenu} />),
    [sorted, open, onMenu],
  );
  // A new list draws its first screen, and the rows drawn before that head it
  // unchanged; the rest follow a screen a frame. None while a newer request's
  // answer is awaited: they would only draw more of a replaced query.
  const [listRef, listSize] = useElementSize<HTMLDivElement>('search-results');
  const firstRows = rowsInView(listSize.height);
  const shownRows = useInTurn(sorted, list.length, firstRows, {
    waiting: searching,
    kept: (before, drawn) => keptHead(before, sorted, drawn),
  });

  if (!hasResult) return null;
  const header = { sortKey, sortDir, onSort: setSort };

  return (
    <section data-view="search-results" hidden={hidden} aria-label="Search results" aria-busy={searching} className="flex min-h-0 flex-1 flex-col">
      <div data-part="summary" className="flex shrink-0 items-baseline border-b border-slate-800 px-3 py-2 text-xs text-slate-400">
        <span className="min-w-0 truncate">
          {headline(searching, results.length)} {describeSearch(query, extensions, scopes.map((f) => isolated(f.name)))}
        </span>
        {error && (
          <span data-part="error" className="ml-2 min-w-0 truncate text-amber-400">
            {error}
          </span>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-2 border-b border-slate-800 px-3 py-1.5 text-xs text-slate-500">
        <ResultsColumnHeader label="Name" column="name" {...header} className="min-w-0 flex-1 pl-[23px]" />
        <ResultsColumnHeader label="Date Created" column="created" {...header} className="w-40 shrink-0" />
        <ResultsColumnHeader label="Size" column="size" {...header} className="w-20 shrink-0 justify-end" />
      </div>
      <div ref={listRef} data-part="list" data-count={sorted.length} className="min-h-0 flex-1 overflow-y-auto">
        {sorted.length === 0 ? (
          <div className="px-3 py-6 text-center text-sm text-slate-500">{searching ? 'Searching…' : 'No matches.'}</div>
        ) : (
          // Every row is drawn (at most 500), so Tab and the web view's find
          // reach all of them.
          <div className="w-full">
            {shownRows >= list.length ? list : list.slice(0, shownRows)}
          </div>
        )}
      </div>
      {menu && <SearchResultMenu x={menu.x} y={menu.y} node={menu.node} onClose={() => setMenu(null)} onError={setError} />}
    </section>
  );
}
