// The result screen's body: the tree or the search results, and the
// heat-map panel beside them. Loaded apart from the start script, which
// only needs the drive picker.
import { useLayoutEffect, useState } from 'react';
import { mark, PaintedMark } from '../shared/perf';
import { useHeatmapPanelStore } from '../shared/stores/heatmapPanelStore';
import { isSearchActive, useSearchStore } from '../shared/stores/searchStore';
import { preloadDonut } from '../views/filetypes/FileTypeBreakdown';
import { HeatmapPanel } from './HeatmapPanel';
import { BackToResultsBar } from '../views/search/BackToResultsBar';
import { SearchResultsView } from '../views/search/SearchResultsView';
import { FolderTree } from '../views/tree/FolderTree';

export { warmResult } from './warmResult';

// The parts the body loads later on its own.
export const preloadParts = () => preloadDonut();

export function ResultBody() {
  const heatmapVisible = useHeatmapPanelStore((s) => s.heatmapVisible);
  const searching = useSearchStore(isSearchActive);
  const resultsOpen = useSearchStore((s) => s.resultsOpen);
  // For the benchmark: where the time from the scan's reply to the painted
  // screen goes (the body's render begun, then committed with its layout).
  useState(() => mark('quillvane:result-render'));
  useLayoutEffect(() => mark('quillvane:result-committed'), []);

  return (
    <div data-view="result" className="flex min-h-0 flex-1 overflow-hidden">
      <PaintedMark name="quillvane:result-painted" />
      <div className="flex min-w-0 flex-1 flex-col border-r border-slate-800">
        {searching && resultsOpen ? (
          <SearchResultsView />
        ) : (
          <>
            {searching && <BackToResultsBar />}
            <FolderTree />
          </>
        )}
      </div>
      {heatmapVisible && (
        <div className="flex w-2/5 shrink-0 flex-col overflow-hidden">
          <HeatmapPanel />
        </div>
      )}
    </div>
  );
}
