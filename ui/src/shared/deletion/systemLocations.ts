import { systemLocationFragments, systemTopFolders as systemTopFolderNames } from '../generated/contract';

// Whether a path lies in a system location: the dialog warns of those and
// asks for the phrase. Both tables are the back end's (generated/contract.ts).
const systemFragments = systemLocationFragments;
const systemTopFolders = new Set(systemTopFolderNames);
const trashFolder = /^\.Trash(?:-\d+)?$/;

// Whether the first folder below a drive root ("C:/usr/...") is one of them.
function isSystemTop(path: string, first: number): boolean {
  if (first <= 0 || path[first - 1] !== ':') return false;
  const end = path.indexOf('/', first + 1);
  return systemTopFolders.has(path.slice(first + 1, end < 0 ? undefined : end));
}

// A plain substring test of the stored form for the Windows fragments, and
// this platform's system folders and trash folders by their components.
// Asked once per item of a dialog, so it splits a path only when it may
// hold a trash folder.
export function isSystemLocation(path: string): boolean {
  const lower = path.toLowerCase();
  if (systemFragments.some((f) => lower.includes(f))) return true;
  if (path.includes('/.local/share/Trash')) return true;
  if (isSystemTop(path, path.indexOf('/'))) return true;
  if (!path.includes('/.Trash')) return false;
  return path.split('/').slice(1).some((c) => trashFolder.test(c));
}

// isSystemLocation for many paths, most of which share their folders: the
// folder's part of the test is made once per folder. A fragment begins with
// the only slash it holds, so it lies in the folder or in the last slash and
// name; the trash tests look at the whole path.
export function systemLocationTest(): (path: string) => boolean {
  interface Folder {
    system: boolean;
    // A name below it begins with a dot: the trash tests may match.
    dotted: boolean;
    first: number;
  }
  const folders = new Map<string, Folder>();
  // The last folder asked about: the items of one folder come together.
  let previous = '';
  let previousFolder: Folder | null = null;
  const folderOf = (path: string, last: number): Folder => {
    if (previousFolder && last === previous.length && path.startsWith(previous)) return previousFolder;
    const dir = path.slice(0, last);
    let known = folders.get(dir);
    if (!known) {
      const lower = dir.toLowerCase();
      const first = dir.indexOf('/');
      const top = first < 0 ? false : isSystemTop(dir, first);
      known = { system: systemFragments.some((f) => lower.includes(f)) || top, dotted: dir.includes('/.'), first: first < 0 ? last : first };
      folders.set(dir, known);
    }
    previous = dir;
    previousFolder = known;
    return known;
  };
  return (path) => {
    const last = path.lastIndexOf('/');
    if (last < 0) return isSystemLocation(path);
    const folder = folderOf(path, last);
    if (folder.system) return true;
    // Only a name beginning with w, p or $ can hold a fragment.
    const c = path.charCodeAt(last + 1);
    if ((c === 0x24 || (c | 0x20) === 0x77 || (c | 0x20) === 0x70) && systemFragments.some((f) => path.slice(last).toLowerCase().includes(f)))
      return true;
    if (last === folder.first && isSystemTop(path, last)) return true;
    // Both trash tests look for a name beginning with a dot.
    if (!folder.dotted && c !== 0x2e) return false;
    if (path.includes('/.local/share/Trash')) return true;
    if (!path.includes('/.Trash')) return false;
    return path.split('/').slice(1).some((c) => trashFolder.test(c));
  };
}
