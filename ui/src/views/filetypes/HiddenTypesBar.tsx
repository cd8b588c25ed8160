// The breakdown's hidden categories that have files here; a pill shows its
// category again.
import { Eye } from 'lucide-react';
import { categoryColors, categoryLabels } from '../../shared/formats/categories';
import { useHiddenFileTypesStore } from '../../shared/stores/hiddenFileTypesStore';
import type { CategoryTotal } from '../../shared/types';
import { hiddenWithFiles } from './categories';

export function HiddenTypesBar({ totals }: { totals: readonly CategoryTotal[] }) {
  const hidden = useHiddenFileTypesStore((s) => s.hidden);
  const show = useHiddenFileTypesStore((s) => s.show);
  const shown = hiddenWithFiles(totals, hidden);
  if (shown.length === 0) return null;
  return (
    <div data-part="hidden-types" className="flex flex-wrap items-center gap-1.5 text-xs">
      <span className="font-medium text-slate-500">Hidden:</span>
      {shown.map(({ category }) => (
        <button
          key={category}
          type="button"
          data-category={category}
          title={`${categoryLabels[category]}: click to show`}
          onClick={() => show(category)}
          className="flex items-center gap-1.5 rounded-full border border-slate-700 bg-slate-800/60 py-0.5 pr-1.5 pl-2 text-slate-300 hover:bg-slate-700 hover:text-white"
        >
          <span className="size-2 rounded-full" style={{ backgroundColor: categoryColors[category] }} />
          {categoryLabels[category]}
          <Eye size={13} className="text-slate-400" aria-hidden="true" />
        </button>
      ))}
    </div>
  );
}
