// Shows or hides the heat-map panel beside the tree.
import { PanelRightClose, PanelRightOpen } from 'lucide-react';
import { useHeatmapPanelStore } from '../../shared/stores/heatmapPanelStore';
import { foldedGap, foldingText, groupButton } from './buttons';

export function HeatmapToggle() {
  const visible = useHeatmapPanelStore((s) => s.heatmapVisible);
  const toggle = useHeatmapPanelStore((s) => s.toggleHeatmap);
  const Icon = visible ? PanelRightClose : PanelRightOpen;
  return (
    <button
      type="button"
      data-part="heatmap-toggle"
      aria-pressed={visible}
      className={groupButton}
      title={visible ? 'Hide the heat-map panel' : 'Show the heat-map panel'}
      onClick={toggle}
    >
      <Icon size={14} aria-hidden="true" />
      <span className={`${foldingText} ${foldedGap}`}>{visible ? 'Hide Heat Maps' : 'Show Heat Maps'}</span>
    </button>
  );
}
