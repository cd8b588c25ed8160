// Items of a deletion of which one lies inside another (a range selected
// across an open folder holds the folder and its children) go with the outer
// one: deleting the folder deletes them, and sent on their own they would
// only fail as missing once it is gone.
import type { StagedItems } from '../stores/stagedItems';
import type { QueueItem } from '../types';

export interface Folded<T> {
  // The items that lie in no other one, in their first order, once each.
  outer: readonly T[];
  // For each outer path, the items that lie inside it.
  inner: Map<string, T[]>;
}

// The folding of a list, kept while the list lives: the queue panel and its
// dialog fold the same list of a large queue.
const folds = new WeakMap<readonly object[], Folded<never>>();

// Linear in the items and the lengths of their paths. Items known to be
// files hold nothing. `unique`: the caller knows that no path comes twice.
// The list must not change afterwards.
export function foldNested<T extends { path: string; isFolder?: boolean }>(items: readonly T[], unique = false): Folded<T> {
  const known = folds.get(items) as Folded<T> | undefined;
  if (known) return known;
  const folders = new Set<string>();
  for (const item of items) if (item.isFolder !== false) folders.add(item.path);
  const folded = folders.size === 0 ? { outer: unique ? items : dedupe(items), inner: new Map<string, T[]>() } : foldInto(items, folders, unique);
  folds.set(items, folded as Folded<never>);
  return folded;
}

// With a few folders, each item is matched against them, shortest first;
// with many, each folder path of the items is looked up once.
const fewFolders = 16;

function foldInto<T extends { path: string }>(items: readonly T[], folders: ReadonlySet<string>, unique: boolean): Folded<T> {
  const holderOf = folders.size <= fewFolders ? holderAmong(folders) : holderByFolder(folders);
  const outer: T[] = [];
  const inner = new Map<string, T[]>();
  const seen = unique ? null : new Set<string>();
  for (const item of items) {
    if (seen) {
      const before = seen.size;
      seen.add(item.path);
      if (seen.size === before) continue;
    }
    const holder = holderOf(item.path);
    if (holder === undefined) {
      outer.push(item);
      continue;
    }
    const list = inner.get(holder);
    if (list) list.push(item);
    else inner.set(holder, [item]);
  }
  return { outer, inner };
}

// The outermost of a few folders that holds a path: a root's path ends with
// its slash ("C:/") and holds every longer path that begins with it; a
// folder's below it ("C:/a") holds the paths that go on with a slash and a
// name.
function holderAmong(folders: ReadonlySet<string>): (path: string) => string | undefined {
  const shortestFirst = [...folders].sort((a, b) => a.length - b.length);
  const rooted = shortestFirst.map((f) => f.endsWith('/'));
  return (path) => {
    for (let i = 0; i < shortestFirst.length; i += 1) {
      const folder = shortestFirst[i]!;
      if (rooted[i]) {
        if (path.length > folder.length && path.startsWith(folder)) return folder;
      } else if (path.length > folder.length + 1 && path.charCodeAt(folder.length) === 0x2f && path.startsWith(folder)) return folder;
    }
    return undefined;
  };
}

// The same through the folder paths of the items, each looked up once.
function holderByFolder(folders: ReadonlySet<string>): (path: string) => string | undefined {
  const roots = [...folders].some((f) => f.endsWith('/'));
  const holders = new Map<string, string | null>();
  const holderOfDir = (dir: string): string | undefined => {
    const known = holders.get(dir);
    if (known !== undefined) return known ?? undefined;
    const up = dir.lastIndexOf('/');
    const found = (up >= 0 ? holderOfDir(dir.slice(0, up)) : undefined) ?? (folders.has(dir) ? dir : undefined);
    holders.set(dir, found ?? null);
    return found;
  };
  return (path) => {
    const first = path.indexOf('/');
    if (first < 0) return undefined;
    if (roots && first < path.length - 1) {
      const root = path.slice(0, first + 1);
      if (folders.has(root)) return root;
    }
    // A path's own trailing slash does not make it a folder of its own.
    let last = path.lastIndexOf('/');
    if (last === path.length - 1) last = path.lastIndexOf('/', last - 1);
    return last < 0 ? undefined : holderOfDir(path.slice(0, last));
  };
}

function dedupe<T extends { path: string }>(items: readonly T[]): readonly T[] {
  const seen = new Set<string>();
  const once: T[] = [];
  for (const item of items) {
    const before = seen.size;
    seen.add(item.path);
    if (seen.size !== before) once.push(item);
  }
  return once.length === items.length ? items : once;
}

export const foldPaths = (paths: readonly string[]) => foldNested(paths.map((path) => ({ path })));

// The queue's folding, once per value of it; none when it holds nothing
// nested, which a queue known so answers without a look at its items.
const queueFolds = new WeakMap<StagedItems, Folded<QueueItem>>();
export function foldQueue(staged: StagedItems): Folded<QueueItem> | null {
  if (staged.unnested) return null;
  let folded = queueFolds.get(staged);
  if (!folded) {
    folded = foldNested([...staged.values()], true);
    queueFolds.set(staged, folded);
    if (folded.inner.size === 0) staged.noteUnnested();
  }
  return folded.inner.size === 0 ? null : folded;
}
