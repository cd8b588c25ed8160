// A modal dialog: a full-window overlay with a centred panel. Focus moves
// into the panel, Tab stays inside it, and goes back where it was when the
// dialog closes. Closing rules (keys, overlay clicks) belong to each caller.
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';

const focusable = 'button:not(:disabled), [href], input:not(:disabled), select, textarea, [tabindex]:not([tabindex="-1"])';

interface Props {
  labelledBy: string;
  // Dialogs and menus stack at 50; the save-before-close dialog above them.
  level?: 50 | 60;
  // The overlay's darkness, per cent black.
  shade?: 50 | 60;
  onKeyDown?: (event: KeyboardEvent<HTMLDivElement>) => void;
  // A click on the overlay outside the panel (one that began there too).
  onOverlayClick?: () => void;
  // The panel's parts (header, body, footer) bring their own padding.
  sectioned?: boolean;
  // The panel's widest; the overlay keeps 24 px clear around a wide one.
  width?: 'md' | 'lg' | 'xl';
  children: ReactNode;
}

export function Dialog({
  labelledBy,
  level = 50,
  shade = 60,
  onKeyDown,
  onOverlayClick,
  sectioned = false,
  width = 'md',
  children,
}: Props) {
  const panel = useRef<HTMLDivElement>(null);
  // A press that began in the panel and ended outside is no overlay click.
  const pressedOverlay = useRef(false);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const first = panel.current?.querySelector<HTMLElement>('[data-autofocus]') ??
      panel.current?.querySelector<HTMLElement>(focusable);
    (first ?? panel.current)?.focus();
    return () => before?.focus?.();
  }, []);

  const keepFocus = (event: KeyboardEvent<HTMLDivElement>) => {
    onKeyDown?.(event);
    if (event.key !== 'Tab' || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(focusable)];
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0]!;
    const last = items[items.length - 1]!;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      className={`fixed inset-0 flex items-center justify-center ${shade === 50 ? 'bg-black/50' : 'bg-black/60'} ${sectioned || width !== 'md' ? 'p-6' : 'p-4'} ${
        level === 60 ? 'z-60' : 'z-50'
      }`}
      onKeyDown={keepFocus}
      onMouseDown={(event) => {
        pressedOverlay.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        if (event.target === event.currentTarget && pressedOverlay.current) onOverlayClick?.();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        tabIndex={-1}
        className={`max-h-full w-full overflow-y-auto rounded-xl border border-slate-700 bg-slate-900 shadow-2xl outline-none ${
          { md: 'max-w-md', lg: 'max-w-lg', xl: 'max-w-xl' }[width]
        } ${sectioned ? '' : 'p-6'}`}
      >
        {children}
      </div>
    </div>
  );
}
