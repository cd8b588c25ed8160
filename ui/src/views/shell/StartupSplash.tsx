import { HardDrive } from 'lucide-react';
import { useLayoutEffect } from 'react';
import { mark } from '../../shared/perf';
import { Spinner } from '../../shared/ui/Spinner';

// Shown until the back end has answered its first question.
export function StartupSplash() {
  useLayoutEffect(() => mark('quillvane:splash'), []);
  return (
    <div data-view="splash" className="flex h-full flex-col items-center justify-center gap-4 bg-page">
      <div className="flex size-14 items-center justify-center rounded-2xl bg-linear-to-br from-blue-500 to-indigo-600 shadow-lg">
        <HardDrive size={28} className="text-white" aria-hidden="true" />
      </div>
      <div className="flex items-center gap-2 text-sm text-slate-400">
        <Spinner />
        Starting Quillvane…
      </div>
    </div>
  );
}
