// The duplicates tab's search settings: the minimum size, whether system and
// program folders count, the search button with the report's state, and
// the note on what the search skips.
import { ChevronDown, RefreshCw, TriangleAlert } from 'lucide-react';
import { useDuplicatesStore } from '../../shared/stores/duplicatesStore';
import { Spinner } from '../../shared/ui/Spinner';

const sizeChoices: readonly [number, string][] = [
  [0, 'All sizes'],
  [1, '≥ 1 MB'],
  [10, '≥ 10 MB'],
  [100, '≥ 100 MB'],
];

const systemTooltip =
  'Windows, Program Files, ProgramData, AppData, tool folders such as .local and node_modules, and driver installer folders. Identical files there are normally needed.';

interface Props {
  running: boolean;
  hasReport: boolean;
  outOfDate: boolean;
  searchInert: boolean;
  onSearch(): void;
}

export function DuplicateSettings({ running, hasReport, outOfDate, searchInert, onSearch }: Props) {
  const minSizeMB = useDuplicatesStore((s) => s.minSizeMB);
  const includeSystem = useDuplicatesStore((s) => s.includeSystem);
  const choices = sizeChoices.some(([mb]) => mb === minSizeMB) ? sizeChoices : [...sizeChoices, [minSizeMB, `≥ ${minSizeMB} MB`] as const];

  return (
    <>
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
          onClick={onSearch}
          className="flex items-center gap-1.5 rounded-md bg-blue-600 px-3 py-1 font-medium text-white enabled:hover:bg-blue-500 disabled:opacity-50"
        >
          {running ? <Spinner size={13} /> : <RefreshCw size={13} aria-hidden="true" />}
          {hasReport ? 'Rescan' : 'Find duplicates'}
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
    </>
  );
}
