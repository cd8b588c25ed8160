// The busy icon beside what was clicked, while the reveal it started in the
// tree is slow (`busyDelay`); nothing otherwise.
import type { CSSProperties } from 'react';
import { revealKey, useBusy } from '../stores/busyStore';
import { Spinner } from './Spinner';

interface MarkProps {
  size?: number;
  className?: string;
  style?: CSSProperties;
}

export function RevealBusy({ path, ...mark }: MarkProps & { path: string }) {
  const busy = useBusy(revealKey(path));
  return busy ? <BusyMark {...mark} /> : null;
}

// The icon alone, for a list that follows the busy reveals of its rows itself.
export function BusyMark({ size = 12, className = '', style }: MarkProps) {
  return (
    <span data-part="reveal-busy" role="status" aria-label="Showing in the tree" className={`shrink-0 text-slate-300 ${className}`} style={style}>
      <Spinner size={size} />
    </span>
  );
}
