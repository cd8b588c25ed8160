// A one-line text cut with an ellipsis where its box is too narrow; while it
// is cut, its tooltip holds the whole text.
import { useLayoutEffect, useRef, type ReactNode } from 'react';

export function CutText({ children, className = '' }: { children: ReactNode; className?: string }) {
  const box = useRef<HTMLSpanElement>(null);
  // Measured after every change; menus and popups hold a few such texts.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    if (el.scrollWidth > el.clientWidth) el.title = el.textContent ?? '';
    else el.removeAttribute('title');
  });
  return (
    <span ref={box} className={`truncate ${className}`}>
      {children}
    </span>
  );
}
