// What a heat map's area shows while its folder loads, or when there is
// nothing to draw.
import { Spinner } from '../../shared/ui/Spinner';

export function HeatmapLoading() {
  return (
    <div data-part="heatmap-loading" role="status" className="absolute inset-0 flex flex-col items-center justify-center gap-3">
      <Spinner size={22} className="text-blue-400" />
      <div className="text-sm text-slate-500">Building heat map…</div>
      <div className="h-1 w-40 overflow-hidden rounded-full bg-slate-800">
        <div className="h-full w-full animate-pulse rounded-full bg-blue-500/70" />
      </div>
    </div>
  );
}

export function HeatmapEmpty() {
  return (
    <div data-part="heatmap-empty" className="absolute inset-0 flex items-center justify-center text-sm text-slate-600">
      Nothing to visualise here.
    </div>
  );
}

// A failed load says why, rather than that the folder is empty; a click asks again.
export function HeatmapError({ error, onRetry }: { error: string; onRetry(): void }) {
  return (
    // Above the map's canvas, which would take the click.
    <div data-part="heatmap-error" className="absolute inset-0 z-10 flex items-center justify-center p-4">
      <button
        type="button"
        title="Click to try again"
        onClick={onRetry}
        className="max-w-full rounded-lg bg-red-500/10 px-3 py-2 text-sm break-words text-red-400 hover:bg-red-500/20"
      >
        Could not load the heat map: {error}
      </button>
    </div>
  );
}

export type AreaState = 'loading' | 'tiles' | 'empty' | 'error';

export const areaState = (loading: boolean, tiles: number, error: string | null = null): AreaState =>
  loading ? 'loading' : error !== null ? 'error' : tiles > 0 ? 'tiles' : 'empty';

// The loading, failed or empty state of an area in that state, else nothing.
export function HeatmapStatus({ state, error, onRetry }: { state: AreaState; error: string | null; onRetry(): void }) {
  if (state === 'loading') return <HeatmapLoading />;
  if (state === 'error') return <HeatmapError error={error ?? ''} onRetry={onRetry} />;
  return state === 'empty' ? <HeatmapEmpty /> : null;
}
