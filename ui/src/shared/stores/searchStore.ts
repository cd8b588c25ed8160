// The search: the query as typed, the extension chips, the folder scopes of
// every drive, whether the results replace the tree, and their sort. Kept in
// memory only; scans, drive changes and deletions leave it alone.
import { create } from 'zustand';

export interface FolderScope {
  path: string;
  name: string;
  active: boolean;
}

export type SearchSortKey = 'name' | 'created' | 'size';
export type SearchSortDir = 'asc' | 'desc';

export const searchResultLimit = 500;
export const searchInputId = 'quillvane-search-input';

const defaultDir: Readonly<Record<SearchSortKey, SearchSortDir>> = { name: 'asc', created: 'desc', size: 'desc' };

export interface SearchState {
  query: string;
  extensions: readonly string[];
  folders: readonly FolderScope[];
  resultsOpen: boolean;
  sortKey: SearchSortKey;
  sortDir: SearchSortDir;

  setQuery(text: string): void;
  addExtension(text: string): void;
  removeExtension(extension: string): void;
  clearExtensions(): void;
  addFolder(path: string, name: string): void;
  toggleFolder(path: string): void;
  removeFolder(path: string): void;
  setSort(key: SearchSortKey): void;
  closeResults(): void;
  reopenResults(): void;
  clear(): void;
}

// Blanks, leading dots, blanks again, then lower case: " .MP4 " is "mp4".
export const normalizeExtension = (text: string) => text.trim().replace(/^\.+/, '').trim().toLowerCase();

export const isSearchActive = (s: Pick<SearchState, 'query' | 'extensions'>) =>
  s.query.trim() !== '' || s.extensions.length > 0;

// The scopes of one drive, by the letter their path begins with.
export function driveScopes(folders: readonly FolderScope[], drive: string | null): FolderScope[] {
  if (!drive) return [];
  const prefix = `${drive.toUpperCase()}:`;
  return folders.filter((f) => f.path.toUpperCase().startsWith(prefix));
}

export const activeScopes = (folders: readonly FolderScope[], drive: string | null) =>
  driveScopes(folders, drive).filter((f) => f.active);

export const useSearchStore = create<SearchState>()((set) => ({
  query: '',
  extensions: [],
  folders: [],
  resultsOpen: true,
  sortKey: 'size',
  sortDir: 'desc',

  setQuery: (query) => set({ query, resultsOpen: true }),
  addExtension: (text) =>
    set((s) => {
      const extension = normalizeExtension(text);
      if (extension === '' || s.extensions.includes(extension)) return s;
      return { extensions: [...s.extensions, extension], resultsOpen: true };
    }),
  removeExtension: (extension) =>
    set((s) => ({ extensions: s.extensions.filter((e) => e !== extension), resultsOpen: true })),
  clearExtensions: () => set((s) => ({ extensions: s.extensions.length === 0 ? s.extensions : [], resultsOpen: true })),
  addFolder: (path, name) =>
    set((s) => ({
      folders: s.folders.some((f) => f.path === path)
        ? s.folders.map((f) => (f.path === path ? { ...f, active: true } : f))
        : [...s.folders, { path, name, active: true }],
      resultsOpen: true,
    })),
  toggleFolder: (path) =>
    set((s) => ({ folders: s.folders.map((f) => (f.path === path ? { ...f, active: !f.active } : f)), resultsOpen: true })),
  removeFolder: (path) => set((s) => ({ folders: s.folders.filter((f) => f.path !== path), resultsOpen: true })),
  setSort: (key) =>
    set((s) =>
      key === s.sortKey ? { sortDir: s.sortDir === 'asc' ? 'desc' : 'asc' } : { sortKey: key, sortDir: defaultDir[key] },
    ),
  closeResults: () => set({ resultsOpen: false }),
  reopenResults: () => set({ resultsOpen: true }),
  clear: () => set({ query: '', extensions: [], folders: [], resultsOpen: true }),
}));
