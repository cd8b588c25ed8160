// What the confirmation dialog asks before a deletion: whether a phrase must
// be typed, which one, and the confirmation text the deletion log records.
import { formatBytes } from '../formats/numbers';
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

// A plain substring test of the stored form for the Windows fragments, and
// this platform's system folders and trash folders by their components.
// Asked once per item of a dialog, so it splits a path only when it may
// hold a trash folder.
export function isSystemLocation(path: string): boolean {
  const lower = path.toLowerCase();
  if (systemFragments.some((f) => lower.includes(f))) return true;
  if (path.includes('/.local/share/Trash')) return true;
  const first = path.indexOf('/');
  if (first > 0 && path[first - 1] === ':') {
    const end = path.indexOf('/', first + 1);
    if (systemTopFolders.has(path.slice(first + 1, end < 0 ? undefined : end))) return true;
  }
  if (!path.includes('/.Trash')) return false;
  return path.split('/').slice(1).some((c) => trashFolder.test(c));
}

export const matchesPhrase = (typed: string, phrase: string) => typed.trim().toLowerCase() === phrase.toLowerCase();

// An item counts as an assistant's when it says so or its queue entry does.
export const isAssistantItem = (item: QueueItem, staged: ReadonlyMap<string, QueueItem>) =>
  item.source === 'ai' || staged.get(item.path)?.source === 'ai';

export interface Confirmation {
  total: number;
  system: boolean;
  assistantItems: number;
  // The paths of the items that count as an assistant's.
  assistant: ReadonlySet<string>;
  phrase: string | null;
  // The text sent with the delete command.
  text: string;
}

export function confirmationFor(
  items: readonly QueueItem[],
  staged: ReadonlyMap<string, QueueItem>,
  permanent: boolean,
  // The items folded into each of `items` (they lie inside it): an item
  // counts as an assistant's when one of them does.
  inner?: ReadonlyMap<string, readonly QueueItem[]>,
): Confirmation {
  let total = 0;
  let system = false;
  const assistant = new Set<string>();
  for (const item of items) {
    total += item.size;
    if (!system && isSystemLocation(item.path)) system = true;
    if (isAssistantItem(item, staged) || inner?.get(item.path)?.some((held) => isAssistantItem(held, staged))) assistant.add(item.path);
  }
  const assistantItems = assistant.size;
  const many = items.length > itemThreshold;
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
  const count = `${items.length} item${items.length === 1 ? '' : 's'}, ${formatBytes(total)}`;
  const text = `User ${head} (${count}${reasons.length > 0 ? `; ${reasons.join(', ')}` : ''})`;
  return { total, system, assistantItems, assistant, phrase, text };
}
