// Paths as the heat maps walk them: from the scan root down to an item, and
// the names their crumbs and chips show.

// The scan root, then each folder down to `path` and `path` itself; the root
// alone for the root or a path outside it.
export function pathAncestors(root: string, path: string): string[] {
  const bare = root.replace(/\/+$/, '');
  if (path === root || path === bare || !path.startsWith(bare)) return [root];
  const rest = path.slice(bare.length).replace(/^\/+/, '');
  const out = [root];
  let at = bare;
  for (const part of rest === '' ? [] : rest.split('/')) {
    at = `${at}/${part}`;
    out.push(at);
  }
  return out;
}

// A crumb's text: what follows the last '/' once trailing ones are gone.
export function crumbLabel(path: string): string {
  const bare = path.replace(/\/+$/, '');
  const cut = bare.lastIndexOf('/');
  const last = cut < 0 ? bare : bare.slice(cut + 1);
  return last === '' ? path : last;
}

// A chip's text: the last non-empty part between '/' or '\'.
export function lastComponent(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== '');
  return parts.at(-1) ?? path;
}

// The folder that holds a file, or the scan root for a file directly in it.
export function holdingFolder(root: string, path: string): string {
  const cut = path.lastIndexOf('/');
  const folder = path.slice(0, cut);
  return cut <= 0 || folder === root.replace(/\/+$/, '') ? root : folder;
}
