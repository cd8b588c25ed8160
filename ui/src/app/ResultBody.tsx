// The result screen's body: the tree or the search results, and the
// heat-map panel beside them. Loaded apart from the start script, which
// only needs the drive picker.
import { memo, useEffect, useLayoutEffect, useState } from 'react';
import { afterPaint } from '../shared/afterPaint';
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

// The tree, or the search results in its place. Apart from the body, so that
// a keystroke that begins or ends a search redraws this pane only, never the
// heat-map panel.
function TreeOrResults() {
  const searching = useSearchStore(isSearchActive);
  const resultsOpen = useSearchStore((s) => s.resultsOpen);
  // The results come at once, and ask for the key's answer at once, but
  // hidden: they take the tree's place after the frame that shows the key
  // which began the search, so that key is echoed without waiting for the
  // tree's rows to go. Back to the tree at once.
  const wanted = searching && resultsOpen;
  const [swapped, setSwapped] = useState(wanted);
  if (swapped && !wanted) setSwapped(false);
  useEffect(() => {
    if (!wanted || swapped) return;
    let live = true;
    afterPaint(() => live && setSwapped(true), 1, 100);
    return () => {
      live = false;
    };
  }, [wanted, swapped]);

  // In one place whether hidden or shown: the swap keeps its state and asks nothing again.
  return (
    <>
      {wanted && <SearchResultsView hidden={!swapped} />}
      {!swapped && (
        <>
          {searching && !resultsOpen && <BackToResultsBar />}
          <Tree />
        </>
      )}
    </>
  );
}

// The tree is drawn from its own stores: a pane redrawn for the search leaves it be.
const Tree = memo(FolderTree);

export function ResultBody() {
  const heatmapVisible = useHeatmapPanelStore((s) => s.heatmapVisible);
  // For the benchmark: where the time from the scan's reply to the painted
  // screen goes (the body's render begun, then committed with its layout).
  useState(() => mark('quillvane:result-render'));
  useLayoutEffect(() => mark('quillvane:result-committed'), []);

  return (
    <div data-view="result" className="flex min-h-0 flex-1 overflow-hidden">
      <PaintedMark name="quillvane:result-painted" />
      <div className="flex min-w-0 flex-1 flex-col border-r border-slate-800">
        <TreeOrResults />
      </div>
      {heatmapVisible && (
        <div className="flex w-2/5 shrink-0 flex-col overflow-hidden">
          <HeatmapPanel />
        </div>
      )}
    </div>
  );
}
