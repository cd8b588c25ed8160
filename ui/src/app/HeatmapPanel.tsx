// The right-hand panel beside the tree: six tabs and the chosen tab's view.
// A view that is left is dropped with its state and comes back from its
// stores and caches; the panel starts on "Overview" whenever it is shown.
import { useState, type ComponentType } from 'react';
import { FileTypeBreakdown } from '../views/filetypes/FileTypeBreakdown';
import { FileTypesView } from '../views/filetypes/FileTypesView';
import { DuplicatesView } from '../views/duplicates/DuplicatesView';
import { LargestFilesView } from '../views/filetypes/LargestFilesView';
import { ViewErrorBoundary } from '../views/shell/ViewErrorBoundary';
import { FilesHeatMap } from '../views/heatmaps/FilesHeatMap';
import { OverviewHeatMap } from '../views/heatmaps/OverviewHeatMap';

function OverviewTab() {
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <FilesHeatMap place="overview-files-heatmap" />
      <div className="max-h-72 shrink-0 overflow-y-auto border-t border-slate-800">
        <FileTypeBreakdown />
      </div>
    </div>
  );
}

export type PanelTab = 'overview' | 'overviewHeat' | 'filesHeat' | 'fileTypes' | 'largest' | 'duplicates';

const tabs: readonly { key: PanelTab; label: string; View: ComponentType }[] = [
  { key: 'overview', label: 'Overview', View: OverviewTab },
  { key: 'overviewHeat', label: 'Overview Heat Map', View: OverviewHeatMap },
  { key: 'filesHeat', label: 'Files Heat Map', View: FilesHeatMap },
  { key: 'fileTypes', label: 'File Types', View: FileTypesView },
  { key: 'largest', label: 'Largest Files', View: LargestFilesView },
  { key: 'duplicates', label: 'Duplicates', View: DuplicatesView },
];

export function HeatmapPanel() {
  const [chosen, setChosen] = useState<PanelTab>('overview');
  const tab = tabs.find((t) => t.key === chosen)!;
  return (
    <section data-view="heatmap-panel" aria-label="Heat maps" className="flex min-h-0 flex-1 flex-col bg-slate-950">
      <div role="tablist" className="flex shrink-0 flex-wrap gap-1 border-b border-slate-800 bg-slate-900/60 px-3 py-2">
        {tabs.map((t) => (
          <button
            key={t.key}
            type="button"
            role="tab"
            data-tab={t.key}
            aria-selected={t.key === chosen}
            onClick={() => setChosen(t.key)}
            className={`rounded-md px-2.5 py-1 text-xs font-medium ${
              t.key === chosen ? 'bg-blue-600 text-white' : 'text-slate-400 hover:bg-slate-800 hover:text-slate-200'
            }`}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" data-tab={chosen} className="flex min-h-0 flex-1 flex-col">
        <ViewErrorBoundary resetKey={chosen}>
          <tab.View key={chosen} />
        </ViewErrorBoundary>
      </div>
    </section>
  );
}
