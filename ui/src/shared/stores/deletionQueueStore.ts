// The deletion queue: what the user or an assistant set aside for deletion,
// in the order each path was first staged; the queue's Permanent switch;
// and whether a deletion runs. Kept in memory only.
import { create } from 'zustand';
import type { QueueItem } from '../types';

export interface DeletionQueueState {
  staged: ReadonlyMap<string, QueueItem>;
  permanent: boolean;
  committing: boolean;

  stage(item: QueueItem): void;
  unstage(path: string): void;
  clear(): void;
  setPermanent(flag: boolean): void;
  setCommitting(flag: boolean): void;
}

export const useDeletionQueueStore = create<DeletionQueueState>()((set) => ({
  staged: new Map(),
  permanent: false,
  committing: false,

  // A path an assistant queued stays the assistant's, whoever stages it
  // again; staging again keeps the entry's first place.
  stage: (item) =>
    set((s) => {
      const staged = new Map(s.staged);
      const was = s.staged.get(item.path);
      staged.set(item.path, was?.source === 'ai' ? { ...item, source: 'ai' } : item);
      return { staged };
    }),
  unstage: (path) =>
    set((s) => {
      if (!s.staged.has(path)) return {};
      const staged = new Map(s.staged);
      staged.delete(path);
      return { staged };
    }),
  clear: () => set({ staged: new Map() }),
  setPermanent: (permanent) => set({ permanent }),
  setCommitting: (committing) => set({ committing }),
}));
