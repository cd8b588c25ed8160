// The deletion queue: what the user or an assistant set aside for deletion,
// in the order each path was first staged; the queue's Permanent switch;
// and whether a deletion runs. Kept in memory only.
import { create } from 'zustand';
import type { QueueItem } from '../types';
import { StagedItems, type StagedEditor } from './stagedItems';

export interface DeletionQueueState {
  // A new value at every change, costing what the change holds.
  staged: StagedItems;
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
// again; staging again keeps the entry's first place. Staging always makes
// a new value, which the assistant's mirror answers.
function stageInto(staged: StagedEditor, item: QueueItem) {
  const was = staged.get(item.path);
  staged.set(was?.source === 'ai' && item.source !== 'ai' ? { ...item, source: 'ai' } : item);
}

export const useDeletionQueueStore = create<DeletionQueueState>()((set) => ({
  staged: StagedItems.empty(),
  permanent: false,
  committing: false,

  stage: (item) => set((s) => ({ staged: s.staged.edit((e) => stageInto(e, item), true) })),
  unstage: (path) => set((s) => (s.staged.has(path) ? { staged: s.staged.edit((e) => e.delete(path)) } : {})),
  // One change for the whole list: staging one by one changes the queue
  // per item and, through the mirror, sends it per item.
  stageMany: (items) =>
    set((s) => ({
      staged: s.staged.edit((e) => {
        for (const item of items) stageInto(e, item);
      }, true),
    })),
  unstageMany: (paths) =>
    set((s) => {
      const staged = s.staged.edit((e) => {
        for (const path of paths) e.delete(path);
      });
      return staged === s.staged ? {} : { staged };
    }),
  clear: () => set({ staged: StagedItems.empty() }),
  setPermanent: (permanent) => set({ permanent }),
  setCommitting: (committing) => set({ committing }),
}));
