// The toolbar's search field and, after it, the folder-scope chips of the
// selected drive. Shown only while a scan result is loaded.
import { Folder, Search, X } from 'lucide-react';
import { isolated } from '../../shared/formats/names';
import { displayPath } from '../../shared/formats/paths';
import { Name } from '../../shared/ui/Name';
import { useScanStore } from '../../shared/stores/scanStore';
import { driveScopes, searchInputId, useSearchStore, type FolderScope } from '../../shared/stores/searchStore';

function ScopeChip({ scope }: { scope: FolderScope }) {
  const { toggleFolder, removeFolder } = useSearchStore.getState();
  const tip = scope.active
    ? `Searching inside ${isolated(displayPath(scope.path))}. Click to turn off.`
    : `Not searching inside ${isolated(displayPath(scope.path))}. Click to turn on.`;
  return (
    <span
      data-scope={scope.path}
      className={`flex h-6 max-w-44 shrink-0 items-center rounded-md border text-xs ${
        scope.active ? 'border-blue-500/60 bg-blue-500/15 text-blue-200' : 'border-slate-700 text-slate-500'
      }`}
    >
      <button
        type="button"
        title={tip}
        aria-pressed={scope.active}
        onClick={() => toggleFolder(scope.path)}
        className="flex min-w-0 items-center gap-1 py-0.5 pl-1.5"
      >
        <Folder size={12} className="shrink-0" aria-hidden="true" />
        <Name className={`truncate ${scope.active ? '' : 'line-through'}`} text={scope.name} />
      </button>
      <button
        type="button"
        title="Remove this folder from the search"
        aria-label="Remove this folder from the search"
        onClick={() => removeFolder(scope.path)}
        className="shrink-0 px-1 py-0.5 opacity-70 hover:opacity-100"
      >
        <X size={12} aria-hidden="true" />
      </button>
    </span>
  );
}

export function SearchBox() {
  const hasResult = useScanStore((s) => s.result !== null);
  const drive = useScanStore((s) => s.selectedDrive);
  const query = useSearchStore((s) => s.query);
  const folders = useSearchStore((s) => s.folders);
  const setQuery = useSearchStore((s) => s.setQuery);
  if (!hasResult) return null;
  const scopes = driveScopes(folders, drive);

  return (
    <div data-part="search" className="flex min-w-28 items-center gap-1.5">
      <div className="relative w-56 min-w-28">
        <Search size={15} className="pointer-events-none absolute top-1/2 left-2.5 -translate-y-1/2 text-slate-500" aria-hidden="true" />
        <input
          id={searchInputId}
          type="text"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder={scopes.some((s) => s.active) ? 'Search in folder…' : 'Search by name…'}
          aria-label="Search"
          spellCheck={false}
          autoComplete="off"
          className="h-7 w-full rounded-lg border border-slate-700 bg-slate-950 pr-7 pl-8 text-sm text-slate-200 outline-none placeholder:text-slate-500 focus:border-blue-500"
        />
        {query !== '' && (
          <button
            type="button"
            aria-label="Clear the search text"
            onClick={() => setQuery('')}
            className="absolute top-1/2 right-2 -translate-y-1/2 text-slate-500 hover:text-slate-200"
          >
            <X size={14} aria-hidden="true" />
          </button>
        )}
      </div>
      {scopes.length > 0 && (
        <div data-part="scopes" className="flex min-w-0 items-center gap-1.5 overflow-x-auto [scrollbar-width:none]">
          {scopes.map((scope) => (
            <ScopeChip key={scope.path} scope={scope} />
          ))}
        </div>
      )}
    </div>
  );
}
