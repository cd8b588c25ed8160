// The folder tree's row menu: delete, queue or unqueue, search inside a
// folder, show in the file manager, copy the path, properties. The tree keeps
// at most one menu and one properties dialog open (useTreeRowMenu).
import { Copy, FolderOpen, FolderSearch, Info, ListPlus, ListX, Trash2 } from 'lucide-react';
import { useCallback, useState, type ReactNode, type RefObject } from 'react';
import { copyToClipboard, openInExplorer } from '../../shared/bridge/commands';
import { displayPath } from '../../shared/formats/paths';
import { useDeletionQueueStore } from '../../shared/stores/deletionQueueStore';
import { searchInputId, useSearchStore } from '../../shared/stores/searchStore';
import { useSelectionStore } from '../../shared/stores/selectionStore';
import type { QueueItem } from '../../shared/types';
import { MenuEntry, PopupMenu } from '../../shared/ui/PopupMenu';
import { PropertiesDialog } from './PropertiesDialog';
import { rowToQueueItem, type TreeRowData } from './rows';

// The room the menu keeps to the window's right and bottom edges.
const keepRight = 220;
const keepBottom = 290;

interface Props {
  x: number;
  y: number;
  row: TreeRowData;
  selectionCount: number;
  onClose(): void;
  onRequestDelete(row: TreeRowData): void;
  onProperties(row: TreeRowData): void;
}

export function TreeContextMenu({ x, y, row, selectionCount, onClose, onRequestDelete, onProperties }: Props) {
  const { node } = row;
  const staged = useDeletionQueueStore((s) => s.staged.has(node.path));
  const isFolder = node.kind === 'folder';
  const then = (action: () => void) => () => {
    action();
    onClose();
  };

  return (
    <PopupMenu
      left={Math.min(x, window.innerWidth - keepRight)}
      top={Math.min(y, window.innerHeight - keepBottom)}
      width="w-52"
      label={node.name}
      className="py-1 text-sm"
      onClose={onClose}
    >
      <div data-view="tree-menu" data-path={node.path}>
        <MenuEntry
          Icon={Trash2}
          danger
          label={selectionCount > 1 ? `Delete ${selectionCount} items to Recycle Bin` : 'Delete to Recycle Bin'}
          onSelect={then(() => onRequestDelete(row))}
          className="px-3 py-1.5"
        />
        <MenuEntry
          Icon={staged ? ListX : ListPlus}
          label={staged ? 'Remove from queue' : 'Stage for deletion'}
          onSelect={then(() => {
            const queue = useDeletionQueueStore.getState();
            if (staged) queue.unstage(node.path);
            else queue.stage(rowToQueueItem(row));
          })}
          className="px-3 py-1.5"
        />
        <div role="separator" className="my-1 h-px bg-slate-800" />
        {isFolder && (
          <MenuEntry
            Icon={FolderSearch}
            label="Search this folder"
            onSelect={then(() => {
              useSearchStore.getState().addFolder(node.path, node.name);
              setTimeout(() => document.getElementById(searchInputId)?.focus(), 0);
            })}
            className="px-3 py-1.5"
          />
        )}
        <MenuEntry
          Icon={FolderOpen}
          label="Open in Explorer"
          // A failure goes to the page's report of unhandled ones.
          onSelect={then(() => void openInExplorer(node.path))}
          className="px-3 py-1.5"
        />
        <MenuEntry
          Icon={Copy}
          label="Copy path"
          onSelect={then(() => void copyToClipboard(displayPath(node.path)))}
          className="px-3 py-1.5"
        />
        <MenuEntry Icon={Info} label="Properties" onSelect={then(() => onProperties(row))} className="px-3 py-1.5" />
      </div>
    </PopupMenu>
  );
}

interface OpenMenu {
  x: number;
  y: number;
  row: TreeRowData;
  count: number;
}

// Where the menu opens: the pointer of a right-click, or a row's place.
export interface MenuPoint {
  clientX: number;
  clientY: number;
}

// The tree's menu and properties dialog. `open` is called after the
// right-clicked row was made the selection when it was not selected; a
// delete asks for the selected rows that are listed when the row is one of
// several selected, else for the row alone. The focus goes back to
// `returnFocus` when the menu closes, which the menu's own focus left.
export function useTreeRowMenu(
  rows: RefObject<readonly TreeRowData[]>,
  requestDelete: (items: QueueItem[]) => void,
  returnFocus?: RefObject<HTMLElement | null>,
): { open(at: MenuPoint, row: TreeRowData): void; dialogs: ReactNode } {
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [properties, setProperties] = useState<TreeRowData | null>(null);

  const open = useCallback((at: MenuPoint, row: TreeRowData) => {
    const { selectedPaths } = useSelectionStore.getState();
    const count = selectedPaths.has(row.node.path) ? selectedPaths.size : 1;
    setMenu({ x: at.clientX, y: at.clientY, row, count });
  }, []);

  // Before the menu goes, so that a dialog opened from it returns there too.
  const close = () => {
    returnFocus?.current?.focus({ preventScroll: true });
    setMenu(null);
  };

  const onRequestDelete = (row: TreeRowData) => {
    const { selectedPaths } = useSelectionStore.getState();
    const several = selectedPaths.size > 1 && selectedPaths.has(row.node.path);
    const list = rows.current;
    requestDelete(several ? list.filter((_, i) => selectedPaths.hasRow(list, i)).map(rowToQueueItem) : [rowToQueueItem(row)]);
  };

  const dialogs = (
    <>
      {menu && (
        <TreeContextMenu
          x={menu.x}
          y={menu.y}
          row={menu.row}
          selectionCount={menu.count}
          onClose={close}
          onRequestDelete={onRequestDelete}
          onProperties={setProperties}
        />
      )}
      {properties && <PropertiesDialog row={properties} onClose={() => setProperties(null)} />}
    </>
  );
  return { open, dialogs };
}
