// Pure operations on the loaded part of a scan tree. Each returns new
// records along every rebuilt branch and never changes one in place.
import type { FileEntry, FolderEntry, FolderNode, ScanResult, TreeNode } from './types';

export function findLoadedFolder(folder: FolderEntry, path: string): FolderEntry | undefined {
  if (folder.path === path) return folder;
  for (const child of folder.children) {
    if (child.kind !== 'folder') continue;
    const hit = findLoadedFolder(child, path);
    if (hit) return hit;
  }
  return undefined;
}

export function findLoadedNode(root: FolderEntry, path: string): TreeNode | undefined {
  if (root.path === path) return { ...root, kind: 'folder' };
  const search = (folder: FolderEntry): TreeNode | undefined => {
    for (const child of folder.children) {
      if (child.path === path) return child;
      if (child.kind === 'folder') {
        const hit = search(child);
        if (hit) return hit;
      }
    }
    return undefined;
  };
  return search(root);
}

// Every folder path that could hold one of `paths`, in both forms a path
// takes ("C:/" for a root, "C:/a" below it). Paths of one folder usually
// come together, so a folder's chain is built once, not once per path.
function foldersOnTheWay(paths: Iterable<string>): Set<string> {
  const onTheWay = new Set<string>();
  let previous: string | null = null;
  for (const path of paths) {
    const last = path.lastIndexOf('/');
    if (last < 0) continue;
    if (previous !== null && last === previous.length && path.startsWith(previous)) continue;
    const dir = path.slice(0, last);
    previous = dir;
    if (onTheWay.has(dir)) continue;
    for (let at = dir.indexOf('/'); at >= 0; at = dir.indexOf('/', at + 1)) {
      onTheWay.add(dir.slice(0, at));
      onTheWay.add(dir.slice(0, at + 1));
    }
    onTheWay.add(dir);
    onTheWay.add(`${dir}/`);
  }
  return onTheWay;
}

// Calls `visit` for each loaded node whose path is wanted, in one walk that
// enters only the folders on the way to one of them: a lookup per path
// walks the whole tree each.
function visitLoaded(root: FolderEntry, wanted: ReadonlySet<string>, visit: (node: TreeNode) => void) {
  if (wanted.size === 0) return;
  let left = wanted.size;
  if (wanted.has(root.path)) {
    visit({ ...root, kind: 'folder' });
    left -= 1;
  }
  if (left === 0) return;
  const onTheWay = foldersOnTheWay(wanted);
  const walk = (folder: FolderEntry) => {
    for (const child of folder.children) {
      if (wanted.has(child.path)) visit(child);
      if (child.kind === 'folder' && onTheWay.has(child.path)) walk(child);
    }
  };
  walk(root);
}

// The loaded nodes of many paths.
export function findLoadedNodes(root: FolderEntry, paths: Iterable<string>): Map<string, TreeNode> {
  const found = new Map<string, TreeNode>();
  visitLoaded(root, paths instanceof Set ? paths : new Set(paths), (node) => found.set(node.path, node));
  return found;
}

// How many of the paths are in the loaded tree, without building a record
// for each.
export function countLoadedNodes(root: FolderEntry, paths: ReadonlySet<string>): number {
  let count = 0;
  visitLoaded(root, paths, () => (count += 1));
  return count;
}

// Whether `path` is the folder at `folderPath` or lies below it.
const holds = (folderPath: string, path: string) =>
  path === folderPath || path.startsWith(folderPath.endsWith('/') ? folderPath : `${folderPath}/`);

// Puts a folder's children, as received, into the tree; the folders on the
// way down to it become new records, every other record stays, so the sorts
// and rows kept for them still hold.
export function mergeChildren<F extends FolderEntry>(folder: F, path: string, children: TreeNode[]): F {
  if (folder.path === path) return { ...folder, children, childrenLoaded: true, hasChildren: children.length > 0 };
  const at = folder.children.findIndex((child) => child.kind === 'folder' && holds(child.path, path));
  if (at < 0) return folder;
  const next = [...folder.children];
  next[at] = { ...mergeChildren(folder.children[at] as FolderNode, path, children), kind: 'folder' };
  return { ...folder, children: next };
}

// The folder with these children and its totals summed from them.
function withChildren<F extends FolderEntry>(folder: F, children: TreeNode[]): F {
  let totalSize = 0;
  let allocatedSize = 0;
  let cloudOnlySize = 0;
  let fileCount = 0;
  let subfolderCount = 0;
  for (const child of children) {
    if (child.kind === 'folder') {
      totalSize += child.totalSize;
      allocatedSize += child.allocatedSize;
      cloudOnlySize += child.cloudOnlySize;
      fileCount += child.fileCount;
      subfolderCount += 1 + child.subfolderCount;
    } else {
      totalSize += child.size;
      allocatedSize += child.allocatedSize;
      if (child.cloudOnly) cloudOnlySize += child.size;
      fileCount += 1;
    }
  }
  return { ...folder, children, totalSize, allocatedSize, cloudOnlySize, fileCount, subfolderCount, hasChildren: children.length > 0 };
}

// Which form of each path to match: the path as given when it has no '\'
// or when `names` says it names an item, else its '\'-as-'/' form. On a
// file system where '\' is a name character the two are different items,
// so the '/' form is only a second try. Letter case always counts.
export function exactFirst(paths: Iterable<string>, names: (path: string) => boolean): Set<string> {
  const out = new Set<string>();
  for (const p of paths) out.add(!p.includes('\\') || names(p) ? p : p.replaceAll('\\', '/'));
  return out;
}

// Whether each path with a '\' names a node of the loaded tree, found in one walk.
function loadedNames(root: FolderEntry, paths: readonly string[]): (path: string) => boolean {
  const withBackslash = paths.filter((p) => p.includes('\\'));
  if (withBackslash.length === 0) return () => true;
  const held = findLoadedNodes(root, withBackslash);
  return (path) => held.has(path);
}

// Cuts the given paths out of the loaded tree, recomputes every loaded
// folder's totals, and moves the freed size on disk from used to free.
// `names`, when given, tells which paths name an item as given; else the
// loaded tree tells.
export function removePaths(result: ScanResult, paths: readonly string[], names?: (path: string) => boolean): ScanResult {
  const gone = exactFirst(paths, names ?? loadedNames(result.root, paths));
  const rebuild = <F extends FolderEntry>(folder: F): F => {
    const children: TreeNode[] = [];
    for (const child of folder.children) {
      if (gone.has(child.path)) continue;
      children.push(child.kind === 'folder' && child.childrenLoaded ? rebuild(child) : child);
    }
    return withChildren(folder, children);
  };
  const root = rebuild(result.root);
  const freed = result.root.allocatedSize - root.allocatedSize;
  return {
    ...result,
    root,
    driveUsed: Math.max(0, result.driveUsed - freed),
    driveFree: result.driveFree + freed,
  };
}

// Both forms a deleted path may have named in the back end's tree.
const eitherForm = (paths: Iterable<string>) => {
  const out: string[] = [];
  for (const p of paths) {
    out.push(p);
    if (p.includes('\\')) out.push(p.replaceAll('\\', '/'));
  }
  return out;
};

// The folders below the root's children whose totals a deletion may have
// changed without the page seeing it: on a deleted path's way, in the
// loaded tree, their children not loaded. The root's children come with
// the cached scan's summary; a folder with loaded children sums them.
export function foldersToRefresh(root: FolderEntry, deleted: Iterable<string>): string[] {
  const onTheWay = foldersOnTheWay(eitherForm(deleted));
  const due: string[] = [];
  const walk = (folder: FolderEntry, depth: number) => {
    for (const child of folder.children) {
      if (child.kind !== 'folder' || !onTheWay.has(child.path)) continue;
      if (child.childrenLoaded) walk(child, depth + 1);
      else if (depth >= 1) due.push(child.path);
    }
  };
  walk(root, 0);
  return due;
}

// The loaded folders below the root that hold one of `files` among their
// own children: the files' new records come with a depth-1 subtree of each.
// The root's files come with the cached scan's summary; a folder not loaded
// on the way is asked for at depth 0 (foldersToRefresh).
export function holdersToRead(root: FolderEntry, files: Iterable<string>): string[] {
  const parents = new Set<string>();
  for (const p of files) {
    const at = p.lastIndexOf('/');
    if (at > 0) parents.add(p.slice(0, at));
  }
  const onTheWay = foldersOnTheWay(files);
  const due: string[] = [];
  const walk = (folder: FolderEntry) => {
    for (const child of folder.children) {
      if (child.kind !== 'folder' || !child.childrenLoaded || !onTheWay.has(child.path)) continue;
      if (parents.has(child.path)) due.push(child.path);
      walk(child);
    }
  };
  walk(root);
  return due;
}

const sameTotals = (a: FolderEntry, b: FolderEntry) =>
  a.totalSize === b.totalSize &&
  a.allocatedSize === b.allocatedSize &&
  a.cloudOnlySize === b.cloudOnlySize &&
  a.fileCount === b.fileCount &&
  a.subfolderCount === b.subfolderCount &&
  a.hasChildren === b.hasChildren;

// The back end's answers after its prune put in place: `summary` is the
// cached scan with its root cut to one level, `folders` the depth-0 answers
// for folders deeper down, `moved` the records of files that took over the
// blocks of a deleted link of theirs. A folder whose children are not loaded
// takes the answer's totals, a moved file its size on disk; each loaded
// folder on a deleted path's or a moved file's way or above an answered one
// sums its children again, so the ancestors and the root follow. The lists
// and totals the cache derives from its tree are taken whole; every record
// off those ways stays.
export function refreshTotals(
  result: ScanResult,
  summary: ScanResult,
  folders: readonly FolderEntry[],
  deleted: Iterable<string>,
  moved: readonly FileEntry[] = [],
): ScanResult {
  const fresh = new Map<string, FolderEntry>();
  for (const child of summary.root.children) if (child.kind === 'folder') fresh.set(child.path, child);
  for (const f of folders) fresh.set(f.path, f);
  const freshFiles = new Map<string, FileEntry>();
  for (const f of moved) freshFiles.set(f.path, f);
  const onTheWay = foldersOnTheWay([...eitherForm(deleted), ...fresh.keys(), ...freshFiles.keys()]);
  const rebuild = <F extends FolderEntry>(folder: F): F => {
    let changed = false;
    const children = folder.children.map((child) => {
      if (child.kind !== 'folder') {
        const got = freshFiles.get(child.path);
        if (!got || got.allocatedSize === child.allocatedSize) return child;
        changed = true;
        return { ...child, allocatedSize: got.allocatedSize };
      }
      if (child.childrenLoaded) {
        if (!onTheWay.has(child.path) && !fresh.has(child.path)) return child;
        const next = rebuild(child);
        if (next !== child) changed = true;
        return next;
      }
      const got = fresh.get(child.path);
      if (!got || sameTotals(child, got)) return child;
      changed = true;
      const { totalSize, allocatedSize, cloudOnlySize, fileCount, subfolderCount, hasChildren } = got;
      return { ...child, totalSize, allocatedSize, cloudOnlySize, fileCount, subfolderCount, hasChildren };
    });
    const summed = withChildren(folder, children);
    return changed || !sameTotals(folder, summed) ? summed : folder;
  };
  return {
    ...result,
    root: rebuild(result.root),
    driveTotal: summary.driveTotal,
    driveUsed: summary.driveUsed,
    driveFree: summary.driveFree,
    largestFiles: summary.largestFiles,
    categoryTotals: summary.categoryTotals,
  };
}

// A subtree reply of the tree before a deletion, as the back end would answer
// it after pruning the deleted paths: they are cut out, and every folder on
// the way to one has its totals summed anew from its children, as the prune
// sums them (the walk's totals are the same sums, so a folder on no deleted
// path's way stays the same record). Null when that answer cannot be told
// here: a deleted path below a folder whose children the reply does not hold,
// the reply's folder itself or one above it deleted, or a path with a
// backslash, which the back end matches by what its tree holds.
export function cutSubtree(reply: FolderEntry, deleted: readonly string[]): FolderEntry | null {
  const inside: string[] = [];
  for (const path of deleted) {
    if (path.includes('\\') || holds(path, reply.path)) return null;
    if (holds(reply.path, path)) inside.push(path);
  }
  if (inside.length === 0) return reply;
  const gone = new Set(inside);
  const onTheWay = foldersOnTheWay(inside);
  const cut = <F extends FolderEntry>(folder: F): F | null => {
    const children: TreeNode[] = [];
    for (const child of folder.children) {
      if (gone.has(child.path)) continue;
      if (child.kind === 'folder' && onTheWay.has(child.path)) {
        const kept = child.childrenLoaded ? cut(child) : null;
        if (!kept) return null;
        children.push(kept);
      } else {
        children.push(child);
      }
    }
    return withChildren(folder, children);
  };
  return reply.childrenLoaded ? cut(reply) : null;
}

// The paths from the scan root down to `path`, both ends included; the root
// alone for the root itself and for paths outside it.
export function pathAncestors(rootPath: string, path: string): string[] {
  const bare = rootPath.replace(/\/+$/, '');
  if (path === rootPath || path === bare || !path.startsWith(bare)) return [rootPath];
  const rest = path.slice(bare.length).replace(/^\/+/, '');
  const chain = [rootPath];
  let at = bare;
  for (const part of rest === '' ? [] : rest.split('/')) {
    at = `${at}/${part}`;
    chain.push(at);
  }
  return chain;
}

// The folder the heat maps are drawn from: the chosen one while it lies under
// the scan's root and the loaded tree does not show it gone; else the root.
// Below a folder whose children are not loaded nothing can be told, so the
// choice stands.
export function resolveHeatmapRoot(root: FolderEntry, treemapRoot: string | null): string {
  if (treemapRoot === null) return root.path;
  const chain = pathAncestors(root.path, treemapRoot);
  if (chain[chain.length - 1] !== treemapRoot) return root.path;
  let folder = root;
  for (const step of chain.slice(1)) {
    if (!folder.childrenLoaded) return treemapRoot;
    const child = folder.children.find((c) => c.path === step);
    if (!child || child.kind !== 'folder') return root.path;
    folder = child;
  }
  return treemapRoot;
}
