// The right-click menu of a search result: open it, or show it in its
// folder. A failure's text goes to the results' header.
import { ExternalLink, FolderOpen } from 'lucide-react';
import { openFile, openInExplorer } from '../../shared/bridge/commands';
import { errorText } from '../../shared/errors';
import type { TreeNode } from '../../shared/types';
import { MenuEntry, PopupMenu } from '../../shared/ui/PopupMenu';

interface Props {
  x: number;
  y: number;
  node: TreeNode;
  onClose(): void;
  onError(text: string): void;
}

export function SearchResultMenu({ x, y, node, onClose, onError }: Props) {
  const isFolder = node.kind === 'folder';
  const run = (send: (path: string) => Promise<unknown>) => () => {
    onClose();
    send(node.path).catch((e: unknown) => onError(errorText(e)));
  };
  return (
    <PopupMenu
      left={Math.min(x, window.innerWidth - 240)}
      top={Math.min(y, window.innerHeight - 100)}
      width="w-56"
      label={node.name}
      className="py-1 text-sm"
      onClose={onClose}
    >
      <div data-view="result-menu" data-path={node.path}>
        <MenuEntry
          Icon={ExternalLink}
          gap={10}
          label={isFolder ? 'Open folder' : 'Open file'}
          onSelect={run(openFile)}
          className="px-3 py-2"
        />
        <MenuEntry
          Icon={FolderOpen}
          gap={10}
          label={isFolder ? 'Open folder in its parent' : 'Open file in its folder'}
          onSelect={run(openInExplorer)}
          className="px-3 py-2"
        />
      </div>
    </PopupMenu>
  );
}
