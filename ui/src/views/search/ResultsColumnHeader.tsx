// One sortable column title of the search results.
import { ArrowDown, ArrowUp } from 'lucide-react';
import type { SearchSortDir, SearchSortKey } from '../../shared/stores/searchStore';

const hints: Readonly<Record<SearchSortKey, string>> = {
  name: 'A to Z / Z to A',
  size: 'largest / smallest first',
  created: 'newest / oldest first',
};

interface Props {
  label: string;
  column: SearchSortKey;
  sortKey: SearchSortKey;
  sortDir: SearchSortDir;
  onSort(column: SearchSortKey): void;
  className: string;
}

export function ResultsColumnHeader({ label, column, sortKey, sortDir, onSort, className }: Props) {
  const active = column === sortKey;
  const Arrow = sortDir === 'asc' ? ArrowUp : ArrowDown;
  return (
    <button
      type="button"
      data-column={column}
      title={`Sort by ${label.toLowerCase()} (${hints[column]})`}
      aria-sort={active ? (sortDir === 'asc' ? 'ascending' : 'descending') : undefined}
      onClick={() => onSort(column)}
      className={`flex items-center gap-1 hover:text-slate-300 ${active ? 'text-slate-200' : ''} ${className}`}
    >
      <span className="truncate">{label}</span>
      {active && <Arrow size={12} className="shrink-0" aria-hidden="true" />}
    </button>
  );
}
