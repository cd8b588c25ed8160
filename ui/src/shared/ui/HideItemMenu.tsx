// A one-item menu at the pointer, kept inside the window: a press outside
// it, any scroll or the Escape key closes it, and so does choosing the item.
import { EyeOff } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useMenu } from './useMenu';
import { CutText } from './CutText';
import { Name } from './Name';

interface OneItemProps {
  x: number;
  y: number;
  // Room kept to the window's right edge.
  rightRoom: number;
  icon: ReactNode;
  label: ReactNode;
  onChoose(): void;
  onClose(): void;
}

export function OneItemMenu({ x, y, rightRoom, icon, label, onChoose, onClose }: OneItemProps) {
  const panel = useRef<HTMLDivElement>(null);

  const onMenuKey = useMenu(panel, onClose, { closeOnScroll: true });

  // The item takes focus, so that Enter chooses it.
  useEffect(() => panel.current?.querySelector('button')?.focus(), []);

  return createPortal(
    <div
      ref={panel}
      role="menu"
      data-part="hide-menu"
      className="fixed z-50 w-44 rounded-lg border border-slate-700 bg-slate-900 py-1 text-sm shadow-lg"
      style={{ left: Math.min(x, window.innerWidth - rightRoom), top: Math.min(y, window.innerHeight - 48) }}
      onKeyDown={onMenuKey}
      onContextMenu={(e) => e.preventDefault()}
    >
      <button
        type="button"
        role="menuitem"
        className="flex w-full items-center gap-2.5 px-3 py-1.5 text-left text-slate-200 hover:bg-slate-800 focus-visible:bg-slate-800"
        onClick={() => {
          onChoose();
          onClose();
        }}
      >
        <span className="shrink-0">{icon}</span>
        <CutText className="min-w-0">{label}</CutText>
      </button>
    </div>,
    document.body,
  );
}

interface Props {
  x: number;
  y: number;
  name: string;
  onHide(): void;
  onClose(): void;
}

// Hides a heat-map tile's item, or a category of the breakdown.
export function HideItemMenu({ x, y, name, onHide, onClose }: Props) {
  return (
    <OneItemMenu
      x={x}
      y={y}
      rightRoom={190}
      icon={<EyeOff size={15} aria-hidden="true" />}
      label={name ? <>Hide “<Name text={name} />”</> : 'Hide'}
      onChoose={onHide}
      onClose={onClose}
    />
  );
}
