// What the confirmation dialog asks before a deletion: whether a phrase must
// be typed, which one, and the confirmation text the deletion log records.
import { formatBytes } from '../formats/numbers';
import { StagedItems } from '../stores/stagedItems';
import type { QueueItem } from '../types';

export const assistantPhrase = 'E kosxjfr ff rweuvm';
export const largePhrase = 'Crk Q locb';
export const itemThreshold = 100;
export const sizeThreshold = 10 * 1024 * 1024 * 1024;
export const listedItems = 100;

const systemFragments = ['/windows', '/program files', '/programdata', '/$recycle.bin'];

// The top-level system folders of this platform, below any drive root.
const systemTopFolders = new Set([
  'bin',
  'boot',
  'dev',
  'etc',
  'lib',
  'lib32',
  'lib64',
  'libx32',
  'lost+found',
  'opt',
  'proc',
  'run',
  'sbin',
  'snap',
  'srv',
  'sys',
  'usr',
  'var',
]);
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

export const matchesPhrase = (typed: string, phrase: string) => typed.trim().toLowerCase() === phrase.toLowerCase();

// An item counts as an assistant's when it says so or its queue entry does.
export const isAssistantItem = (item: QueueItem, staged: ReadonlyMap<string, QueueItem>) =>
  item.source === 'ai' || staged.get(item.path)?.source === 'ai';

// The paths an assistant queued, once per queue: usually few or none, so
// the items of a dialog need no lookup in a large queue each.
const assistantPaths = new WeakMap<ReadonlyMap<string, QueueItem>, ReadonlySet<string>>();
const noPaths: ReadonlySet<string> = new Set();
function assistantPathsOf(staged: ReadonlyMap<string, QueueItem>): ReadonlySet<string> {
  if (staged instanceof StagedItems && staged.assistantCount === 0) return noPaths;
  let paths = assistantPaths.get(staged);
  if (!paths) {
    const found = new Set<string>();
    for (const [path, item] of staged) if (item.source === 'ai') found.add(path);
    assistantPaths.set(staged, (paths = found));
  }
  return paths;
}

// What a dialog's items are, whatever its mode: made in one pass over them.
export interface DeletionFacts {
  count: number;
  total: number;
  system: boolean;
  assistantItems: number;
  // The paths of the items that count as an assistant's.
  assistant: ReadonlySet<string>;
}

export interface Confirmation extends DeletionFacts {
  phrase: string | null;
  // The text sent with the delete command.
  text: string;
}

export function deletionFacts(
  items: readonly QueueItem[],
  staged: ReadonlyMap<string, QueueItem>,
  // The items folded into each of `items` (they lie inside it): an item
  // counts as an assistant's when one of them does.
  inner?: ReadonlyMap<string, readonly QueueItem[]>,
): DeletionFacts {
  const queued = assistantPathsOf(staged);
  const isAssistant = (item: QueueItem) => item.source === 'ai' || (queued.size > 0 && queued.has(item.path));
  const holding = inner && inner.size > 0 ? inner : null;
  const systemAt = systemLocationTest();
  let total = 0;
  let system = false;
  const assistant = new Set<string>();
  for (const item of items) {
    total += item.size;
    if (!system && systemAt(item.path)) system = true;
    if (isAssistant(item) || holding?.get(item.path)?.some(isAssistant)) assistant.add(item.path);
  }
  return { count: items.length, total, system, assistantItems: assistant.size, assistant };
}

// The phrase and the text of a deletion of these facts in this mode.
export function confirmationIn(facts: DeletionFacts, permanent: boolean): Confirmation {
  const { count: n, total, system, assistantItems } = facts;
  const many = n > itemThreshold;
  const big = total > sizeThreshold;
  const large = permanent || many || big || system;
  const phrase = assistantItems > 0 ? assistantPhrase : large ? largePhrase : null;
  const reasons = [
    permanent && 'permanent',
    many && 'over 100 items',
    big && 'over 10 GB',
    system && 'includes system locations',
    assistantItems > 0 && 'queued by an AI assistant',
  ].filter((r): r is string => typeof r === 'string');
  const head = phrase ? `typed "${phrase}"` : 'confirmed in the delete dialog';
  const count = `${n} item${n === 1 ? '' : 's'}, ${formatBytes(total)}`;
  const text = `User ${head} (${count}${reasons.length > 0 ? `; ${reasons.join(', ')}` : ''})`;
  return { ...facts, phrase, text };
}

export function confirmationFor(
  items: readonly QueueItem[],
  staged: ReadonlyMap<string, QueueItem>,
  permanent: boolean,
  inner?: ReadonlyMap<string, readonly QueueItem[]>,
): Confirmation {
  return confirmationIn(deletionFacts(items, staged, inner), permanent);
}
