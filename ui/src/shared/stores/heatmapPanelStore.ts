// Whether the heat-map panel is shown, kept in local storage under
// `quillvane.heatmapVisible` as "true" or "false": shown unless the stored
// text is exactly "false".
import { create } from 'zustand';
import { pageStorage, readStored, writeStored, type StorageLike } from './storage';

export const heatmapVisibleKey = 'quillvane.heatmapVisible';

export interface HeatmapPanelState {
  heatmapVisible: boolean;
  toggleHeatmap(): void;
}

export function createHeatmapPanelStore(storage: StorageLike | undefined = pageStorage()) {
  return create<HeatmapPanelState>()((set, get) => ({
    heatmapVisible: readStored(storage, heatmapVisibleKey) !== 'false',
    toggleHeatmap: () => {
      const heatmapVisible = !get().heatmapVisible;
      set({ heatmapVisible });
      writeStored(storage, heatmapVisibleKey, String(heatmapVisible));
    },
  }));
}

export const useHeatmapPanelStore = createHeatmapPanelStore();
