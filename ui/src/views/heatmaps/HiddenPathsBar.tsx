// The paths hidden from the heat maps, of every drive; a chip shows its
// path again.
import { Eye } from 'lucide-react';
import { isolated } from '../../shared/formats/names';
import { displayPath } from '../../shared/formats/paths';
import { useHiddenPathsStore } from '../../shared/stores/hiddenPathsStore';
import { Name } from '../../shared/ui/Name';
import { lastComponent } from './paths';

export function HiddenPathsBar() {
  const hidden = useHiddenPathsStore((s) => s.hidden);
  const show = useHiddenPathsStore((s) => s.show);
  if (hidden.size === 0) return null;
  return (
    <div
      data-part="hidden-paths"
      className="flex shrink-0 flex-wrap items-center gap-1.5 border-b border-slate-800 bg-slate-900/40 px-3 py-2"
    >
      <span className="text-xs font-medium text-slate-500">Hidden:</span>
      {[...hidden].map((path) => (
        <button
          key={path}
          type="button"
          data-path={path}
          title={`${isolated(displayPath(path))}: click to show`}
          onClick={() => show(path)}
          className="flex items-center gap-1.5 rounded-full border border-slate-700 bg-slate-800/60 py-0.5 pr-1.5 pl-2 text-xs text-slate-300 hover:bg-slate-700 hover:text-white"
        >
          <Name className="max-w-40 truncate" text={lastComponent(path)} />
          <Eye size={13} className="shrink-0 text-slate-400" aria-hidden="true" />
        </button>
      ))}
    </div>
  );
}
