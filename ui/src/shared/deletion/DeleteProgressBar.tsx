import { displayPath } from '../formats/paths';
import { Name } from '../ui/Name';

interface Props {
  processed: number;
  total: number;
  currentPath: string;
}

// How far a deletion of several items has come.
export function DeleteProgressBar({ processed, total, currentPath }: Props) {
  const fraction = total === 0 ? 0 : Math.min(1, processed / total);
  return (
    <div data-part="delete-progress" className="flex flex-col gap-1">
      <div className="h-1.5 w-full overflow-hidden rounded-full bg-slate-800">
        <div className="h-full rounded-full bg-red-500 transition-[width] duration-150" style={{ width: `${fraction * 100}%` }} />
      </div>
      <div className="truncate text-xs text-slate-400">
        Deleting {processed}/{total}: <Name text={displayPath(currentPath)} />
      </div>
    </div>
  );
}
