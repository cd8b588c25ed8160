// The paths the user hid from the heat maps, for every drive, under
// `quillvane.hiddenPaths`. Paths are kept as the tree gives them.
import { createHiddenSetStore } from './hiddenSet';
import { pageStorage, type StorageLike } from './storage';

export const hiddenPathsKey = 'quillvane.hiddenPaths';

const isText = (value: unknown): value is string => typeof value === 'string';

export const createHiddenPathsStore = (storage: StorageLike | undefined = pageStorage()) =>
  createHiddenSetStore<string>(hiddenPathsKey, isText, storage);

export const useHiddenPathsStore = createHiddenPathsStore();
