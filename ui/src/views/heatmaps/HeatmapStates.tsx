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

export type AreaState = 'loading' | 'tiles' | 'empty';

export const areaState = (loading: boolean, tiles: number): AreaState => (loading ? 'loading' : tiles > 0 ? 'tiles' : 'empty');

// The loading or empty state of an area in that state, else nothing.
export function HeatmapStatus({ state }: { state: AreaState }) {
  if (state === 'loading') return <HeatmapLoading />;
  return state === 'empty' ? <HeatmapEmpty /> : null;
}
