// The search's summary line, the order of its results and the reading of a
// pasted list of extensions.
import { compareNamesLoosely } from '../../shared/formats/text';
import { nodeSize, type SizeMode } from '../../shared/formats/sizes';
import type { SearchSortDir, SearchSortKey } from '../../shared/stores/searchStore';
import type { TreeNode } from '../../shared/types';

// for “report” in .pdf, .docx inside Documents, Work
export function describeSearch(query: string, extensions: readonly string[], scopeNames: readonly string[]): string {
  const parts: string[] = [];
  const q = query.trim();
  if (q !== '') parts.push(`for \u201c${q}\u201d`);
  if (extensions.length > 0) parts.push(`in ${extensions.map((e) => `.${e}`).join(', ')}`);
  if (scopeNames.length > 0) parts.push(`inside ${scopeNames.join(', ')}`);
  return parts.join(' ');
}

const createdOf = (node: TreeNode) => (node.kind === 'file' ? node.created : null);

// Sizes and dates by the direction, equal ones by name ascending; items
// without a date after those with one, either way.
export function compareSearchResults(a: TreeNode, b: TreeNode, key: SearchSortKey, dir: SearchSortDir, mode: SizeMode): number {
  const sign = dir === 'asc' ? 1 : -1;
  if (key === 'name') return sign * compareNamesLoosely(a.name, b.name);
  if (key === 'size') {
    const d = nodeSize(a, mode) - nodeSize(b, mode);
    return d !== 0 ? sign * d : compareNamesLoosely(a.name, b.name);
  }
  const ta = createdOf(a);
  const tb = createdOf(b);
  if (ta !== null && tb !== null && ta !== tb) return sign * (ta - tb);
  if ((ta === null) !== (tb === null)) return ta === null ? 1 : -1;
  return compareNamesLoosely(a.name, b.name);
}

// A pasted text holding separators is a list: "mp3, WAV;.flac" gives its
// three parts; null when it is one plain entry.
export function pastedExtensions(text: string): string[] | null {
  if (!/[,;\s]/.test(text)) return null;
  return text.split(/[,;\s]+/).filter((part) => part !== '');
}
