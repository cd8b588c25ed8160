// Items of a deletion of which one lies inside another (a range selected
// across an open folder holds the folder and its children) go with the outer
// one: deleting the folder deletes them, and sent on their own they would
// only fail as missing once it is gone.

// The outermost of `folders` that holds `path`, shortest first; a root's
// path ends with its slash ("C:/"), a folder's below it does not ("C:/a").
function holderOf(path: string, folders: ReadonlySet<string>): string | undefined {
  const first = path.indexOf('/');
  if (first < 0) return undefined;
  const root = path.slice(0, first + 1);
  if (first < path.length - 1 && folders.has(root)) return root;
  for (let at = first; at >= 0 && at < path.length - 1; at = path.indexOf('/', at + 1)) {
    const folder = path.slice(0, at);
    if (folders.has(folder)) return folder;
  }
  return undefined;
}

export interface Folded<T> {
  // The items that lie in no other one, in their first order, once each.
  outer: T[];
  // For each outer path, the items that lie inside it.
  inner: Map<string, T[]>;
}

// Linear in the items and the lengths of their paths. Items known to be
// files hold nothing.
export function foldNested<T extends { path: string; isFolder?: boolean }>(items: readonly T[]): Folded<T> {
  const paths = new Set<string>();
  for (const item of items) if (item.isFolder !== false) paths.add(item.path);
  if (paths.size === 0) return { outer: dedupe(items), inner: new Map() };
  const outer: T[] = [];
  const inner = new Map<string, T[]>();
  const seen = new Set<string>();
  for (const item of items) {
    if (seen.has(item.path)) continue;
    seen.add(item.path);
    const holder = holderOf(item.path, paths);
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

function dedupe<T extends { path: string }>(items: readonly T[]): T[] {
  const seen = new Set<string>();
  return items.filter((i) => !seen.has(i.path) && (seen.add(i.path), true));
}

export const foldPaths = (paths: readonly string[]) => foldNested(paths.map((path) => ({ path })));
