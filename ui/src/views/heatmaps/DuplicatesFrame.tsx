// The duplicates tab's place until its view is in.
import { Copy } from 'lucide-react';

export function DuplicatesFrame() {
  return (
    <div data-view="duplicates" className="flex flex-1 flex-col items-center justify-center gap-2 text-sm text-slate-500">
      <Copy size={24} aria-hidden="true" />
      Duplicates
    </div>
  );
}
