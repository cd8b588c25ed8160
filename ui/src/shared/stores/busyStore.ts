// Work the user waits on that has taken longer than `busyDelay`: a folder's
// children being loaded, a reveal in the tree. Views show the busy icon for
// their key while it is here; quicker work shows nothing.
import { create } from 'zustand';

export const busyDelay = 150;

interface BusyState {
  // Key to the number of pieces of such work under way for it.
  busy: ReadonlyMap<string, number>;
}

export const useBusyStore = create<BusyState>()(() => ({ busy: new Map() }));

const change = (key: string, by: number) =>
  useBusyStore.setState((s) => {
    const busy = new Map(s.busy);
    const n = (busy.get(key) ?? 0) + by;
    if (n > 0) busy.set(key, n);
    else busy.delete(key);
    return { busy };
  });

// Marks `key` busy from `busyDelay` after now until `work` settles; hands
// `work` back.
export function busyWhile<T>(key: string, work: Promise<T>): Promise<T> {
  let shown = false;
  const timer = setTimeout(() => {
    shown = true;
    change(key, 1);
  }, busyDelay);
  const done = () => {
    clearTimeout(timer);
    if (shown) change(key, -1);
  };
  work.then(done, done);
  return work;
}

export const folderLoadKey = (path: string) => `folder:${path}`;
export const revealKey = (path: string) => `reveal:${path}`;
export const useBusy = (key: string) => useBusyStore((s) => s.busy.has(key));
