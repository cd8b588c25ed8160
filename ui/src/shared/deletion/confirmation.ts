// What the confirmation dialog asks before a deletion: whether a phrase must
// be typed, which one, and the confirmation text the deletion log records.
import { formatBytes } from '../formats/numbers';
import { StagedItems } from '../stores/stagedItems';
import type { QueueItem } from '../types';
import type { Folded } from './fold';
import { systemLocationTest } from './systemLocations';

export { isSystemLocation, systemLocationTest } from './systemLocations';

export const assistantPhrase = 'E kosxjfr ff rweuvm';
export const largePhrase = 'Crk Q locb';
export const itemThreshold = 100;
export const sizeThreshold = 10 * 1024 * 1024 * 1024;
export const listedItems = 100;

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

// What a dialog's items are, whatever its mode.
export interface DeletionFacts {
  count: number;
  total: number;
  system: boolean;
  assistantItems: number;
  // Whether the item of this path counts as an assistant's.
  isAssistant(path: string): boolean;
}

export type Confirmation<F extends DeletionFacts = DeletionFacts> = F & {
  phrase: string | null;
  // The text sent with the delete command.
  text: string;
};

export function deletionFacts(
  items: readonly QueueItem[],
  staged: ReadonlyMap<string, QueueItem>,
  // The items folded into each of `items` (they lie inside it): an item
  // counts as an assistant's when one of them does.
  inner?: ReadonlyMap<string, readonly QueueItem[]>,
): DeletionFacts & { assistant: ReadonlySet<string> } {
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
  return { count: items.length, total, system, assistantItems: assistant.size, assistant, isAssistant: (path) => assistant.has(path) };
}

// The facts of the whole queue from the sums its value keeps. Items inside
// another one go with it: only those are looked at, after the folding.
export function queueFacts(staged: StagedItems, folded: Folded<QueueItem> | null): DeletionFacts {
  const own = (path: string) => staged.get(path)?.source === 'ai';
  if (!folded) {
    const assistantItems = staged.assistantCount;
    return {
      count: staged.size,
      total: staged.totalSize,
      system: staged.systemCount > 0,
      assistantItems,
      isAssistant: (path) => assistantItems > 0 && own(path),
    };
  }
  const systemAt = systemLocationTest();
  let total = staged.totalSize;
  let systemInner = 0;
  let assistantInner = 0;
  let nested = 0;
  // The outer items that are not an assistant's but hold one of its items.
  const holding = new Set<string>();
  for (const [holder, list] of folded.inner) {
    nested += list.length;
    for (const item of list) {
      total -= item.size;
      if (staged.systemCount > systemInner && systemAt(item.path)) systemInner += 1;
      if (item.source === 'ai') {
        assistantInner += 1;
        if (!own(holder)) holding.add(holder);
      }
    }
  }
  return {
    count: staged.size - nested,
    total,
    system: staged.systemCount > systemInner,
    assistantItems: staged.assistantCount - assistantInner + holding.size,
    isAssistant: (path) => own(path) || holding.has(path),
  };
}

// The phrase and the text of a deletion of these facts in this mode.
export function confirmationIn<F extends DeletionFacts>(facts: F, permanent: boolean): Confirmation<F> {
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
) {
  return confirmationIn(deletionFacts(items, staged, inner), permanent);
}
