// The right-hand panel beside the tree: a tab bar and the chosen tab's view.
// A view that is left is dropped with its state.
import { useState, type ComponentType } from 'react';
import { DuplicatesView } from '../duplicates/DuplicatesView';
import { ViewErrorBoundary } from '../shell/ViewErrorBoundary';

interface Tab {
  key: string;
  label: string;
  View: ComponentType;
}

const tabs: readonly Tab[] = [{ key: 'duplicates', label: 'Duplicates', View: DuplicatesView }];

export function HeatmapPanel() {
  const [chosen, setChosen] = useState(tabs[0]!.key);
  const tab = tabs.find((t) => t.key === chosen) ?? tabs[0]!;
  return (
    <section data-view="heatmap-panel" aria-label="Heat maps" className="flex min-h-0 flex-1 flex-col bg-slate-950">
      <div role="tablist" className="flex shrink-0 flex-wrap gap-1 border-b border-slate-800 bg-slate-900/60 px-3 py-2">
        {tabs.map((t) => (
          <button
            key={t.key}
            type="button"
            role="tab"
            aria-selected={t.key === tab.key}
            onClick={() => setChosen(t.key)}
            className={`rounded-md px-2.5 py-1 text-xs font-medium ${
              t.key === tab.key ? 'bg-blue-600 text-white' : 'text-slate-400 hover:bg-slate-800 hover:text-slate-200'
            }`}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="flex min-h-0 flex-1 flex-col">
        <ViewErrorBoundary resetKey={tab.key}>
          <tab.View key={tab.key} />
        </ViewErrorBoundary>
      </div>
    </section>
  );
}
