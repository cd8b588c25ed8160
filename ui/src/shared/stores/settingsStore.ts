// The user's settings, kept in local storage under `quillvane-settings` as
// {"state":{…},"version":0}. Read once when the store is created; every
// change writes the whole value again.
import { create } from 'zustand';
import { createJSONStorage, persist, type StateStorage } from 'zustand/middleware';
import type { SizeMode } from '../formats/sizes';
import { pageStorage, writeStored, type StorageLike } from './storage';

export const settingsKey = 'quillvane-settings';

export interface SettingsState {
  includeNetworkDrives: boolean;
  confirmPermanentDelete: boolean;
  showHiddenFiles: boolean;
  sizeMode: SizeMode;

  setIncludeNetworkDrives(value: boolean): void;
  setConfirmPermanentDelete(value: boolean): void;
  setShowHiddenFiles(value: boolean): void;
  setSizeMode(mode: SizeMode): void;
}

// Reads may throw where storage is denied; writes that fail are dropped.
function tolerantStorage(storage: StorageLike): StateStorage {
  return {
    getItem: (name) => storage.getItem(name),
    setItem: (name, value) => writeStored(storage, name, value),
    removeItem: () => undefined,
  };
}

const allowed: Record<string, (value: unknown) => boolean> = {
  includeNetworkDrives: (v) => typeof v === 'boolean',
  confirmPermanentDelete: (v) => typeof v === 'boolean',
  showHiddenFiles: (v) => typeof v === 'boolean',
  sizeMode: (v) => v === 'logical' || v === 'disk',
};

// Stored members replace the defaults one by one; a value that is not
// allowed is dropped, and members of a later version are kept and written
// back as they were.
function mergeStored(stored: unknown, current: SettingsState): SettingsState {
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return current;
  const merged: Record<string, unknown> = { ...current };
  for (const [key, value] of Object.entries(stored)) {
    if (typeof merged[key] === 'function') continue;
    if (key in allowed && !allowed[key]!(value)) continue;
    merged[key] = value;
  }
  return merged as unknown as SettingsState;
}

export function createSettingsStore(storage: () => StorageLike | undefined = pageStorage) {
  return create<SettingsState>()(
    persist(
      (set) => ({
        includeNetworkDrives: false,
        confirmPermanentDelete: true,
        showHiddenFiles: true,
        sizeMode: 'logical',
        setIncludeNetworkDrives: (includeNetworkDrives) => set({ includeNetworkDrives }),
        setConfirmPermanentDelete: (confirmPermanentDelete) => set({ confirmPermanentDelete }),
        setShowHiddenFiles: (showHiddenFiles) => set({ showHiddenFiles }),
        setSizeMode: (sizeMode) => set({ sizeMode }),
      }),
      {
        name: settingsKey,
        version: 0,
        merge: mergeStored,
        storage: createJSONStorage(() => {
          const found = storage();
          if (!found) throw new Error('no local storage');
          return tolerantStorage(found);
        }),
      },
    ),
  );
}

export const useSettingsStore = createSettingsStore();
