// A right-click menu: fixed at the given place above everything, closed by a
// press outside it or Escape (listening only while it is open). It takes the
// focus so that the arrow keys move between its entries.
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';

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
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    panel.current?.focus();
    const onPress = (e: MouseEvent) => {
      if (!panel.current?.contains(e.target as Node)) close.current();
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') close.current();
    };
    document.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const items = [...(panel.current?.querySelectorAll<HTMLElement>('[role=menuitem]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const step = e.key === 'ArrowDown' ? 1 : -1;
    items[at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length]?.focus();
  };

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
      <span className="truncate">{label}</span>
    </button>
  );
}
