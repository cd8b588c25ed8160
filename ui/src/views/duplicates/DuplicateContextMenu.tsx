// The right-click menu of a copy in the duplicate report.
import { FolderOpen, Square, SquareCheck, Trash2, type LucideIcon } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import type { FileEntry } from '../../shared/types';
import { CutText } from '../../shared/ui/CutText';
import { useMenu } from '../../shared/ui/useMenu';

interface Props {
  x: number;
  y: number;
  file: FileEntry;
  ticked: boolean;
  tickedCount: number;
  onClose(): void;
  onStage(): void;
  onToggle(): void;
  onOpen(): void;
}

export function DuplicateContextMenu({ x, y, file, ticked, tickedCount, onClose, onStage, onToggle, onOpen }: Props) {
  const menu = useRef<HTMLDivElement>(null);

  const onMenuKey = useMenu(menu, onClose);
  // The first entry takes the focus, so that the arrows and Enter work at once.
  useEffect(() => menu.current?.querySelector<HTMLElement>('[role=menuitem]')?.focus(), []);

  const item = (label: string, Icon: LucideIcon, act: () => void, tone = 'text-slate-200') => (
    <button
      type="button"
      role="menuitem"
      onClick={() => {
        act();
        onClose();
      }}
      className={`flex w-full items-center gap-2.5 px-3 py-1.5 text-left text-sm outline-none hover:bg-slate-800 focus-visible:bg-slate-800 ${tone}`}
    >
      <Icon size={15} className="shrink-0" aria-hidden="true" />
      <CutText>{label}</CutText>
    </button>
  );

  return createPortal(
    <div
      ref={menu}
      role="menu"
      aria-label={file.name}
      data-view="duplicate-menu"
      onKeyDown={onMenuKey}
      onContextMenu={(e) => e.preventDefault()}
      style={{ left: Math.min(x, window.innerWidth - 250), top: Math.min(y, window.innerHeight - 130) }}
      className="fixed z-50 w-60 rounded-lg border border-slate-700 bg-slate-900 py-1 shadow-xl"
    >
      {item(
        ticked && tickedCount > 1 ? `Stage ${tickedCount} selected for deletion` : 'Stage for deletion',
        Trash2,
        onStage,
        'text-red-300',
      )}
      {item(ticked ? 'Unselect' : 'Select', ticked ? Square : SquareCheck, onToggle)}
      <div role="separator" className="my-1 border-t border-slate-800" />
      {item('Open file in its folder', FolderOpen, onOpen)}
    </div>,
    document.body,
  );
}
