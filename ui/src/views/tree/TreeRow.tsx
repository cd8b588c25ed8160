// One line of the folder tree, drawn anew only when its own inputs or the
// size mode change (column widths reach it through the style sheet).
import { memo, type CSSProperties, type MouseEvent } from 'react';
import { categoryColors } from '../../shared/formats/categories';
import { markBidi } from '../../shared/formats/names';
import { formatDateTime } from '../../shared/formats/dates';
import { formatBytes, formatCount, formatPercent } from '../../shared/formats/numbers';
import { nodeSize, onlineOnlyState, onlineOnlyText } from '../../shared/formats/sizes';
import { useSizeMode } from '../../shared/hooks/useSizeMode';
import { Name } from '../../shared/ui/Name';
import { folderLoadKey, useBusy } from '../../shared/stores/busyStore';
import { Spinner } from '../../shared/ui/Spinner';
import { indentPerLevel } from './columns';
import type { TreeRowData } from './rows';
import '../../shared/ui/tree.css';

const folderBar = '#64748b';
// A file's name lines up with a folder's, whose open arrow and gap come first.
const arrowSpace = 20;

interface Props {
  row: TreeRowData;
  style: CSSProperties;
  selected: boolean;
  // The row the keys move from; marked while the row area has the focus.
  current: boolean;
  staged: boolean;
  expanded: boolean;
  // A row out of sight in a slot the list leaves empty, kept for the rows to come.
  spare?: boolean;
  onToggle(path: string): void;
  onSelect(event: MouseEvent, path: string): void;
  onContextMenu(event: MouseEvent, row: TreeRowData): void;
}

function Row({ row, style, selected, current, staged, expanded, spare, onToggle, onSelect, onContextMenu }: Props) {
  const mode = useSizeMode();
  const { node, depth, parentSize } = row;
  const isFolder = node.kind === 'folder';
  const fraction = parentSize === 0 ? 0 : nodeSize(node, mode) / parentSize;
  const online = onlineOnlyState(node);
  // A folder whose children are slow to come shows the busy icon in place of its arrow.
  const loading = useBusy(folderLoadKey(node.path));

  return (
    <div
      data-path={spare ? undefined : node.path}
      aria-hidden={spare || undefined}
      aria-selected={selected}
      data-current={current || undefined}
      style={style}
      onClick={(e) => onSelect(e, node.path)}
      onContextMenu={(e) => onContextMenu(e, row)}
      className={staged ? 'tree-row tree-staged' : 'tree-row'}
    >
      <div className="tree-name" style={{ paddingLeft: depth * indentPerLevel + (isFolder ? 0 : arrowSpace) }}>
        {isFolder && loading && (
          <span data-part="loading" className="flex size-4 flex-none items-center justify-center text-slate-400">
            <Spinner size={12} />
          </span>
        )}
        {isFolder && !loading && (
          <button
            type="button"
            tabIndex={-1}
            className="tree-toggle"
            aria-expanded={expanded}
            aria-label={expanded ? 'Close folder' : 'Open folder'}
            onClick={(e) => {
              e.stopPropagation();
              onToggle(node.path);
            }}
          />
        )}
        <span className={isFolder ? 'tree-icon tree-icon-folder' : `tree-icon tree-icon-${node.category}`} />
        <Name className="tree-label" title={node.path} text={node.name} />
        {online && (
          <span
            className={online === 'some' ? 'tree-icon tree-icon-cloud tree-icon-some' : 'tree-icon tree-icon-cloud'}
            title={onlineOnlyText(online)}
          />
        )}
        {staged && <span className="tree-icon tree-icon-staged" role="img" aria-label="In the deletion queue" />}
      </div>
      <div className="tree-cell tree-size">{formatBytes(isFolder ? node.totalSize : node.size)}</div>
      <div className="tree-cell tree-disk">{formatBytes(node.allocatedSize)}</div>
      <div className="tree-cell tree-percent">
        <span className="tree-bar">
          <span
            className="tree-fill"
            style={{ width: `${Math.min(100, fraction * 100)}%`, background: isFolder ? folderBar : categoryColors[node.category] }}
          />
        </span>
        <span className="tree-pct">{formatPercent(fraction, 0)}</span>
      </div>
      <div className="tree-cell tree-files">{isFolder ? formatCount(node.fileCount) : ''}</div>
      <div className="tree-cell tree-type">{isFolder ? '' : markBidi((node.extension ?? '').toUpperCase())}</div>
      <div className="tree-cell tree-modified">{formatDateTime(node.modified)}</div>
    </div>
  );
}

const sameStyle = (a: CSSProperties, b: CSSProperties) => a.top === b.top;

export const TreeRow = memo(
  Row,
  (a, b) =>
    a.row === b.row &&
    a.selected === b.selected &&
    a.current === b.current &&
    a.staged === b.staged &&
    a.expanded === b.expanded &&
    a.spare === b.spare &&
    a.onToggle === b.onToggle &&
    a.onSelect === b.onSelect &&
    a.onContextMenu === b.onContextMenu &&
    sameStyle(a.style, b.style),
);
