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
  // Many items in one change of the queue, each by the rules of one.
  stageMany(items: Iterable<QueueItem>): void;
  unstageMany(paths: Iterable<string>): void;
  clear(): void;
  setPermanent(flag: boolean): void;
  setCommitting(flag: boolean): void;
}

// A path an assistant queued stays the assistant's, whoever stages it
// again; staging again keeps the entry's first place (a Map keeps the order
// of first insertion).
function stageInto(staged: Map<string, QueueItem>, item: QueueItem) {
  const was = staged.get(item.path);
  staged.set(item.path, was?.source === 'ai' && item.source !== 'ai' ? { ...item, source: 'ai' } : item);
}

export const useDeletionQueueStore = create<DeletionQueueState>()((set) => ({
  staged: new Map(),
  permanent: false,
  committing: false,

  stage: (item) =>
    set((s) => {
      const staged = new Map(s.staged);
      stageInto(staged, item);
      return { staged };
    }),
  unstage: (path) =>
    set((s) => {
      if (!s.staged.has(path)) return {};
      const staged = new Map(s.staged);
      staged.delete(path);
      return { staged };
    }),
  // One copy of the map for the whole list: staging one by one copies the
  // queue per item and, through the mirror, sends it per item.
  stageMany: (items) =>
    set((s) => {
      const staged = new Map(s.staged);
      for (const item of items) stageInto(staged, item);
      return { staged };
    }),
  unstageMany: (paths) =>
    set((s) => {
      let staged: Map<string, QueueItem> | null = null;
      for (const path of paths) {
        if (!(staged ?? s.staged).has(path)) continue;
        staged ??= new Map(s.staged);
        staged.delete(path);
      }
      return staged ? { staged } : {};
    }),
  clear: () => set({ staged: new Map() }),
  setPermanent: (permanent) => set({ permanent }),
  setCommitting: (committing) => set({ committing }),
}));
