// Items of a deletion of which one lies inside another (a range selected
// across an open folder holds the folder and its children) go with the outer
// one: deleting the folder deletes them, and sent on their own they would
// only fail as missing once it is gone.

// The paths of the folders that could hold `path`, shortest first, in both
// forms a folder's path takes ("C:/" for a root, "C:/a" below it).
function* containers(path: string): Generator<string> {
  for (let at = path.indexOf('/'); at >= 0 && at < path.length - 1; at = path.indexOf('/', at + 1)) {
    yield path.slice(0, at);
    yield path.slice(0, at + 1);
  }
}

export interface Folded<T> {
  // The items that lie in no other one, in their first order, once each.
  outer: T[];
  // For each outer path, the items that lie inside it.
  inner: Map<string, T[]>;
}

// Linear in the items and the lengths of their paths.
export function foldNested<T extends { path: string }>(items: readonly T[]): Folded<T> {
  const paths = new Set<string>();
  for (const item of items) paths.add(item.path);
  const outer: T[] = [];
  const inner = new Map<string, T[]>();
  const seen = new Set<string>();
  for (const item of items) {
    if (seen.has(item.path)) continue;
    seen.add(item.path);
    let holder: string | undefined;
    for (const folder of containers(item.path)) {
      if (folder !== item.path && paths.has(folder)) {
        holder = folder;
        break;
      }
    }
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

export const foldPaths = (paths: readonly string[]) => foldNested(paths.map((path) => ({ path })));
