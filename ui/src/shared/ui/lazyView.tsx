// A view whose code is loaded apart from the page's start script, so that
// the start parses and runs less. `preload` fetches it ahead of its first
// showing; a view shown before its code is in draws `fallback` in its place
// (which must hold the view's space), then itself.
import { useEffect, useState, type ComponentType, type ReactNode } from 'react';

export interface LazyView<P> {
  View: ComponentType<P>;
  preload(): Promise<void>;
  // Whether the code is in: the view then draws in its first rendering.
  ready(): boolean;
}

export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>, fallback: ReactNode = null): LazyView<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (view) => {
        loaded = view;
      },
      (error: unknown) => {
        // A later showing asks again.
        pending = null;
        throw error;
      },
    ));

  function Lazy(props: P) {
    const [failure, setFailure] = useState<{ error: unknown } | null>(null);
    const [, setIn] = useState(false);
    useEffect(() => {
      if (loaded) return;
      let live = true;
      preload().then(
        () => live && setIn(true),
        (error: unknown) => live && setFailure({ error }),
      );
      return () => {
        live = false;
      };
    }, []);
    // To the nearest error boundary, like a failure of the view itself.
    if (failure) throw failure.error;
    const Loaded = loaded;
    return Loaded ? <Loaded {...props} /> : fallback;
  }

  return { View: Lazy, preload, ready: () => loaded !== null };
}
