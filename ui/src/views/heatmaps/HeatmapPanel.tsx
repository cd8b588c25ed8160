// The right-hand panel's place beside the tree.
export function HeatmapPanel() {
  return <section data-view="heatmap-panel" aria-label="Heat maps" className="flex min-h-0 flex-1 flex-col bg-slate-950" />;
}
