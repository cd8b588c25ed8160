// Above the tree while a search is active but its results are closed: back
// to them, or clear the search.
import { ArrowLeft, X } from 'lucide-react';
import { isolated } from '../../shared/formats/names';
import { useScanStore } from '../../shared/stores/scanStore';
import { activeScopes, useSearchStore } from '../../shared/stores/searchStore';
import { describeSearch } from './searchText';

export function BackToResultsBar() {
  const query = useSearchStore((s) => s.query);
  const extensions = useSearchStore((s) => s.extensions);
  const folders = useSearchStore((s) => s.folders);
  const drive = useScanStore((s) => s.selectedDrive);
  const { reopenResults, clear } = useSearchStore.getState();
  const summary = describeSearch(
    query,
    extensions,
    activeScopes(folders, drive).map((f) => isolated(f.name)),
  );

  return (
    <div data-view="back-to-results" className="flex shrink-0 items-center justify-between gap-3 border-b border-slate-800 bg-slate-900/60 px-3 py-1.5 text-xs">
      <button
        type="button"
        title="Return to the search results"
        onClick={reopenResults}
        className="flex min-w-0 items-center gap-1.5 text-blue-400 hover:text-blue-300"
      >
        <ArrowLeft size={14} className="shrink-0" aria-hidden="true" />
        <span className="shrink-0 font-medium">Back to results</span>
        <span className="truncate text-slate-500">{summary}</span>
      </button>
      <button
        type="button"
        title="Clear the search and stay in the tree"
        onClick={clear}
        className="flex shrink-0 items-center gap-1 text-slate-500 hover:text-slate-200"
      >
        <X size={13} aria-hidden="true" /> Clear search
      </button>
    </div>
  );
}
