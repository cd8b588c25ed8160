// The page's keys: those that act wherever the focus is, unless it is in a
// text field or a dialog is open. One listener on the window for all of them
// (usePageKeys, installed by the main screen) and one table from key to
// action; the view that offers an action takes it while it is drawn.
import { useEffect, useRef } from 'react';

export type PageAction = 'delete-selection';

const pageKeyMap: Readonly<Record<string, PageAction>> = {
  // The selected rows that are listed, to the confirmation dialog.
  Delete: 'delete-selection',
};

const notForTyping = new Set(['button', 'checkbox', 'radio', 'range', 'color', 'file', 'image', 'reset', 'submit']);

// Keys typed into a text field belong to it.
export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && !notForTyping.has(target.type);
}

// The action of a key press, or null when the key is not the page's or
// belongs to a text field or an open dialog.
export function pageKeyAction(event: KeyboardEvent): PageAction | null {
  const action = Object.hasOwn(pageKeyMap, event.key) ? pageKeyMap[event.key]! : null;
  if (action === null || event.defaultPrevented || isTextEntry(event.target)) return null;
  if (document.querySelector('[aria-modal="true"]')) return null;
  return action;
}

// What takes each action: the latest drawn view that offers it. A taker
// says whether it did anything; only then is the key's default prevented.
type Taker = () => boolean;
const takers = new Map<PageAction, Taker[]>();

export function usePageAction(action: PageAction, take: Taker): void {
  const latest = useRef(take);
  useEffect(() => {
    latest.current = take;
  });
  useEffect(() => {
    const taker: Taker = () => latest.current();
    const list = takers.get(action) ?? [];
    takers.set(action, [...list, taker]);
    return () => {
      takers.set(action, (takers.get(action) ?? []).filter((t) => t !== taker));
    };
  }, [action]);
}

export function usePageKeys(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = pageKeyAction(event);
      const taker = action === null ? undefined : takers.get(action)?.at(-1);
      if (taker?.()) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
