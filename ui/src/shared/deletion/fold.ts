// Items of a deletion of which one lies inside another (a range selected
// across an open folder holds the folder and its children) go with the outer
// one: deleting the folder deletes them, and sent on their own they would
// only fail as missing once it is gone.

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

function foldInto<T extends { path: string }>(items: readonly T[], folders: ReadonlySet<string>, unique: boolean): Folded<T> {
  // A root's path ends with its slash ("C:/"), a folder's below it does not ("C:/a").
  const roots = [...folders].some((f) => f.endsWith('/'));
  // The outermost of `folders` at or above a folder path, once per folder:
  // the items of one folder share it.
  const holders = new Map<string, string | null>();
  const holderOfDir = (dir: string): string | undefined => {
    const known = holders.get(dir);
    if (known !== undefined) return known ?? undefined;
    const up = dir.lastIndexOf('/');
    const found = (up >= 0 ? holderOfDir(dir.slice(0, up)) : undefined) ?? (folders.has(dir) ? dir : undefined);
    holders.set(dir, found ?? null);
    return found;
  };
  const holderOf = (path: string): string | undefined => {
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
