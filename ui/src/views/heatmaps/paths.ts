// The names that the heat maps' crumbs and hidden-path chips show.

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

