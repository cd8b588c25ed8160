// A right-click menu: fixed at the given place above everything, closed by a
// press outside it or Escape, its entries reached with the arrow keys (the
// page's one menu behaviour, useMenu). It takes the focus so that the arrow
// keys work at once.
import { useEffect, useRef, type ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';
import { useMenu } from './useMenu';
import { CutText } from './CutText';

interface Props {
  left: number;
  top: number;
  // Tailwind width class of the panel.
  width: string;
  label: string;
  // Style of the text and inner space, by menu.
  className?: string;
  onClose(): void;
  children: ReactNode;
}

export function PopupMenu({ left, top, width, label, className = '', onClose, children }: Props) {
  const panel = useRef<HTMLDivElement>(null);
  const onKeyDown = useMenu(panel, onClose);
  useEffect(() => panel.current?.focus(), []);

  return (
    <div
      ref={panel}
      role="menu"
      aria-label={label}
      tabIndex={-1}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => e.preventDefault()}
      style={{ left, top }}
      className={`fixed z-50 overflow-hidden rounded-lg border border-slate-700 bg-slate-900 shadow-xl outline-none ${width} ${className}`}
    >
      {children}
    </div>
  );
}

interface EntryProps {
  Icon: LucideIcon;
  label: string;
  onSelect(): void;
  danger?: boolean;
  // Space between the icon and the label, in pixels.
  gap?: number;
  className?: string;
}

export function MenuEntry({ Icon, label, onSelect, danger = false, gap = 8, className = '' }: EntryProps) {
  return (
    <button
      type="button"
      role="menuitem"
      onClick={onSelect}
      style={{ gap }}
      className={`flex w-full items-center text-left outline-none hover:bg-slate-800 focus-visible:bg-slate-800 ${
        danger ? 'text-red-400' : 'text-slate-200'
      } ${className}`}
    >
      <Icon size={15} className="shrink-0" aria-hidden="true" />
      <CutText>{label}</CutText>
    </button>
  );
}
