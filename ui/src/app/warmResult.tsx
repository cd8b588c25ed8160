// The result screen's first drawing runs the tree's, the toolbar's and the
// heat-map panel's code for the first time, and styles their elements for
// the first time: a drawing right after the scan's reply took 40 ms longer
// than the same screen drawn again. Drawing a stand-in of those parts once,
// out of sight and unmounted at once, while no result is shown, pays that
// ahead. Without a result the tree and the panel read nothing and ask the
// back end for nothing; the rows are drawn from made-up entries.
import type { ComponentType } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { useScanStore } from '../shared/stores/scanStore';
import type { FileCategory, TreeNode } from '../shared/types';
import { DriveGroup } from '../views/toolbar/DriveGroup';
import { HeatmapToggle } from '../views/toolbar/HeatmapToggle';
import { SelectionActions } from '../views/toolbar/SelectionActions';
import { SizeSwitch } from '../views/toolbar/SizeSwitch';
import { HeatmapLoading } from '../views/heatmaps/HeatmapStates';
import { FolderTree } from '../views/tree/FolderTree';
import { HeatmapPanel } from './HeatmapPanel';
import { defaultColumnWidths, treeColumns, treeContentWidth, treeRowHeight } from '../views/tree/columns';
import { TreeColumnHeader } from '../views/tree/TreeColumnHeader';
import { TreeRow } from '../views/tree/TreeRow';
import type { TreeRowData } from '../views/tree/rows';

const categories: readonly FileCategory[] = ['video', 'document', 'image', 'archive', 'code', 'other'];

function standInRows(): TreeRowData[] {
  const at = Date.UTC(2024, 0, 5, 10, 22);
  const rows: TreeRowData[] = [];
  for (let i = 0; i < 24; i += 1) {
    const path = `C:/~warm/${i}`;
    const node: TreeNode =
      i % 3 === 0
        ? {
            kind: 'folder',
            name: `Folder ${i}`,
            path,
            totalSize: 1024 ** 3 * (i + 1),
            fileCount: 1000 + i,
            subfolderCount: 3,
            children: [],
            hasChildren: true,
            childrenLoaded: false,
            modified: at,
            accessed: at,
            error: null,
            allocatedSize: 1024 ** 3 * (i + 1),
            cloudOnlySize: 0,
          }
        : {
            kind: 'file',
            name: `file ${i}.bin`,
            path,
            size: 1024 ** 2 * (i + 1),
            extension: 'bin',
            category: categories[i % categories.length]!,
            modified: at,
            accessed: at,
            created: at,
            isHidden: false,
            isSystem: false,
            isReadonly: false,
            allocatedSize: 1024 ** 2 * (i + 1),
            cloudOnly: false,
          };
    rows.push({ node, depth: i % 3 === 0 ? 0 : 1, parentSize: 1024 ** 3 * 30 });
  }
  return rows;
}

const ignore = () => undefined;

function ToolbarPart() {
  return (
    <header className="@container flex h-11 items-center gap-3 px-3 py-2">
      <DriveGroup />
      <SelectionActions />
      <SizeSwitch />
      <HeatmapToggle />
    </header>
  );
}

function RowsPart() {
  const rows = standInRows();
  const vars: Record<string, string> = {};
  for (const { key } of treeColumns) vars[`--tree-w-${key}`] = `${defaultColumnWidths[key]}px`;
  return (
    <>
      <div style={{ width: treeContentWidth(defaultColumnWidths) }}>
        <TreeColumnHeader />
      </div>
      <div className="tree-rows relative" data-mode="logical" style={{ ...vars, height: rows.length * treeRowHeight }}>
        {rows.map((row, i) => (
          <TreeRow
            key={row.node.path}
            row={row}
            style={{ top: i * treeRowHeight }}
            selected={i === 1}
            current={false}
            staged={false}
            expanded={i === 0}
            onToggle={ignore}
            onSelect={ignore}
            onContextMenu={ignore}
          />
        ))}
      </div>
    </>
  );
}

function ViewsPart() {
  return (
    <>
      <div className="flex h-96">
        <div className="flex min-w-0 flex-1 flex-col">
          <FolderTree />
        </div>
        <div className="flex w-2/5 shrink-0 flex-col overflow-hidden">
          <HeatmapPanel />
        </div>
      </div>
      <div className="relative h-64">
        <HeatmapLoading />
      </div>
    </>
  );
}

// One task each: together they took 100 to 140 ms here, apart 15 to 60 ms
// each, and a click on the picker meanwhile waits for one part at most.
const parts: readonly ComponentType[] = [ToolbarPart, RowsPart, ViewsPart];

function drawOnce(Part: ComponentType): void {
  const started = performance.now();
  const host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  host.inert = true;
  host.style.cssText = 'position:fixed;left:-10000px;top:0;width:1200px;height:900px;visibility:hidden;pointer-events:none;contain:strict';
  document.body.append(host);
  // A stand-in that fails costs the first drawing its head start, nothing else.
  const root = createRoot(host, { onUncaughtError: (e) => console.warn('Result screen stand-in:', e) });
  try {
    flushSync(() => root.render(<Part />));
    void host.offsetWidth;
  } catch (e) {
    console.warn('Result screen stand-in:', e);
  } finally {
    root.unmount();
    host.remove();
  }
  // The views' marks time the real screen for the benchmark, not this.
  for (const entry of performance.getEntriesByType('mark'))
    if (entry.startTime >= started) performance.clearMarks(entry.name);
}

let warmed: Promise<void> | null = null;

// Once; it stops when a result comes, whose screen then draws itself.
export function warmResult(): Promise<void> {
  warmed ??= new Promise((resolve) => {
    let next = 0;
    const step = () => {
      if (next === parts.length || useScanStore.getState().result !== null) {
        resolve();
        return;
      }
      drawOnce(parts[next]!);
      next += 1;
      setTimeout(step);
    };
    step();
  });
  return warmed;
}
