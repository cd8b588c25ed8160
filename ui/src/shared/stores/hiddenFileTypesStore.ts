// The file categories the user hid from the file-type views, for every
// drive, under `quillvane.hiddenFileTypes`.
import { isCategory } from '../formats/categories';
import type { FileCategory } from '../types';
import { createHiddenSetStore } from './hiddenSet';
import { pageStorage, type StorageLike } from './storage';

export const hiddenFileTypesKey = 'quillvane.hiddenFileTypes';

export const createHiddenFileTypesStore = (storage: StorageLike | undefined = pageStorage()) =>
  createHiddenSetStore<FileCategory>(hiddenFileTypesKey, isCategory, storage);

export const useHiddenFileTypesStore = createHiddenFileTypesStore();
