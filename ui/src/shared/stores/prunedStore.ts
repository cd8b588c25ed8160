// How many of each drive's prunes have answered: views that list files of a
// drive's cached scan ask again when it grows, so deleted files leave them.
import { create } from 'zustand';
import { driveKey } from '../bridge/pruneGate';

interface PrunedState {
  answered: Readonly<Record<string, number>>;
  note(drive: string): void;
}

export const usePrunedStore = create<PrunedState>()((set) => ({
  answered: {},
  note: (drive) =>
    set((s) => {
      const key = driveKey(drive);
      return { answered: { ...s.answered, [key]: (s.answered[key] ?? 0) + 1 } };
    }),
}));

// 0 for no drive or none answered yet.
export const usePrunesAnswered = (drive: string | null) =>
  usePrunedStore((s) => (drive === null ? 0 : (s.answered[driveKey(drive)] ?? 0)));
