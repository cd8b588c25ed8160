// The web view's local storage as the stores use it: reached once, at the
// store's creation; a failed write is ignored (the value holds in memory).

export type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

export function pageStorage(): StorageLike | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export function readStored(storage: StorageLike | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(storage: StorageLike | undefined, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // full or gone: the value holds for this run
  }
}

// The elements of a stored JSON array that `keep` accepts, in order; an
// empty list for anything else (no value, bad JSON, not an array).
export function readStoredList<T>(storage: StorageLike | undefined, key: string, keep: (value: unknown) => value is T): T[] {
  const text = readStored(storage, key);
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter(keep) : [];
  } catch {
    return [];
  }
}
