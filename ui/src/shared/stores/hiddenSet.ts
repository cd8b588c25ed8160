// A set of texts the user hid from some views, kept in its insertion order
// and saved in local storage as a JSON array after every change.
import { create } from 'zustand';
import { readStoredList, writeStored, type StorageLike } from './storage';

export interface HiddenSetState<T extends string> {
  hidden: ReadonlySet<T>;
  hide(value: T): void;
  show(value: T): void;
}

export function createHiddenSetStore<T extends string>(
  key: string,
  keep: (value: unknown) => value is T,
  storage: StorageLike | undefined,
) {
  return create<HiddenSetState<T>>()((set, get) => {
    const publish = (hidden: ReadonlySet<T>) => {
      set({ hidden });
      writeStored(storage, key, JSON.stringify([...hidden]));
    };
    return {
      hidden: new Set(readStoredList(storage, key, keep)),
      hide: (value) => {
        const { hidden } = get();
        if (!hidden.has(value)) publish(new Set([...hidden, value]));
      },
      show: (value) => {
        const { hidden } = get();
        if (!hidden.has(value)) return;
        const next = new Set(hidden);
        next.delete(value);
        publish(next);
      },
    };
  });
}
