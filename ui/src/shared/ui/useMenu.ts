// The one way the page's menus behave: while one is open, a press outside
// it (and outside its opener, when it has one) and Escape close it, and Up
// and Down move the focus between its entries, wrapping at the ends. Each
// menu keeps its own look and place; this holds only the behaviour.
import { useEffect, useRef, type KeyboardEvent, type RefObject } from 'react';

export type MenuClose = 'press' | 'escape' | 'scroll';

interface Options {
  // Listens only while open (a menu that is mounted only while open leaves it).
  open?: boolean;
  // Presses inside these count as inside the menu: its opener, say.
  inside?: readonly RefObject<HTMLElement | null>[];
  // Any scroll of the page closes it too.
  closeOnScroll?: boolean;
}

// Returns the panel's key handler for the arrows.
export function useMenu(
  panel: RefObject<HTMLElement | null>,
  onClose: (how: MenuClose) => void,
  { open = true, inside = [], closeOnScroll = false }: Options = {},
) {
  const close = useRef(onClose);
  const within = useRef(inside);
  useEffect(() => {
    close.current = onClose;
    within.current = inside;
  });

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      const target = e.target as Node;
      if (panel.current?.contains(target) || within.current.some((r) => r.current?.contains(target))) return;
      close.current('press');
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') close.current('escape');
    };
    const onScroll = () => close.current('scroll');
    document.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onKey);
    if (closeOnScroll) window.addEventListener('scroll', onScroll, true);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onKey);
      if (closeOnScroll) window.removeEventListener('scroll', onScroll, true);
    };
  }, [open, panel, closeOnScroll]);

  return (e: KeyboardEvent<HTMLElement>) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const items = [...(panel.current?.querySelectorAll<HTMLElement>('[role=menuitem]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const step = e.key === 'ArrowDown' ? 1 : -1;
    items[at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length]?.focus();
  };
}
