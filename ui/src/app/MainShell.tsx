// The main screen: toolbar, the body chosen by the scan's state, the
// deletion queue and the status bar; the save-before-close dialog owns the
// window's close request; assistants reach the page while it is shown.
import { PaintedMark } from '../shared/perf';
import { useScanStore } from '../shared/stores/scanStore';
import { useHeatmapPanelStore } from '../shared/stores/heatmapPanelStore';
import { isSearchActive, useSearchStore } from '../shared/stores/searchStore';
import { useAssistantBridge } from '../views/assistant/useAssistantBridge';
import { DrivePicker } from '../views/drives/DrivePicker';
import { ScanProgressView } from '../views/drives/ScanProgressView';
import { DeletionQueuePanel } from '../views/deletion/DeletionQueuePanel';
import { HeatmapPanel } from '../views/heatmaps/HeatmapPanel';
import { BackToResultsBar } from '../views/search/BackToResultsBar';
import { SearchResultsView } from '../views/search/SearchResultsView';
import { SaveBeforeCloseDialog } from '../views/shell/SaveBeforeCloseDialog';
import { ScanFailedBanner } from '../views/shell/ScanFailedBanner';
import { StatusBar } from '../views/shell/StatusBar';
import { Toolbar } from '../views/toolbar/Toolbar';
import { FolderTree } from '../views/tree/FolderTree';

function Body() {
  const phase = useScanStore((s) => s.phase);
  const hasResult = useScanStore((s) => s.result !== null);
  const error = useScanStore((s) => s.error);
  const heatmapVisible = useHeatmapPanelStore((s) => s.heatmapVisible);
  const searching = useSearchStore(isSearchActive);
  const resultsOpen = useSearchStore((s) => s.resultsOpen);

  if (phase === 'scanning') return <ScanProgressView />;
  if (hasResult) {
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
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {phase === 'error' && error ? <ScanFailedBanner error={error} /> : null}
      <DrivePicker />
    </div>
  );
}

export function MainShell() {
  useAssistantBridge();
  return (
    <div data-view="main" className="flex h-full flex-col bg-page">
      <Toolbar />
      <main className="flex min-h-0 flex-1 flex-col">
        <Body />
      </main>
      <DeletionQueuePanel />
      <StatusBar />
      <SaveBeforeCloseDialog />
    </div>
  );
}
