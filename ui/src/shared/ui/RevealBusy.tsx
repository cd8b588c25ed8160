// The busy icon beside what was clicked, while the reveal it started in the
// tree is slow (`busyDelay`); nothing otherwise.
import type { CSSProperties } from 'react';
import { revealKey, useBusy } from '../stores/busyStore';
import { Spinner } from './Spinner';

export function RevealBusy({ path, size = 12, className = '', style }: { path: string; size?: number; className?: string; style?: CSSProperties }) {
  const busy = useBusy(revealKey(path));
  if (!busy) return null;
  return (
    <span data-part="reveal-busy" role="status" aria-label="Showing in the tree" className={`shrink-0 text-slate-300 ${className}`} style={style}>
      <Spinner size={size} />
    </span>
  );
}
