// The files heat map's tiles of a subtree reply, at a size.
import type { SizeMode } from '../../shared/formats/sizes';
import type { FolderEntry } from '../../shared/types';
import { layoutPrepared, minArea, prepareFiles, type FileTile, type FilesHierarchy } from '../../shared/geometry/layout';

// The hierarchies and layouts made from a subtree reply, kept with it (the
// subtree cache keeps the replies): a folder shown again is drawn without
// being laid out again. One hierarchy per hidden set and size mode, the
// latest two; a few sizes each.
interface Made {
  hidden: ReadonlySet<string>;
  sizeMode: SizeMode;
  prepared: FilesHierarchy;
  layouts: Map<string, FileTile[]>;
}
const made = new WeakMap<FolderEntry, Made[]>();
const keptHierarchies = 2;
const keptSizes = 4;

export function tilesOf(
  subtree: FolderEntry,
  depth: number,
  hidden: ReadonlySet<string>,
  sizeMode: SizeMode,
  width: number,
  height: number,
): FileTile[] {
  if (width < minArea || height < minArea) return [];
  let list = made.get(subtree);
  if (!list) made.set(subtree, (list = []));
  let entry = list.find((m) => m.hidden === hidden && m.sizeMode === sizeMode);
  const size = `${width}x${height}`;
  const kept = entry?.layouts.get(size);
  if (kept) return kept;
  if (!entry) {
    entry = { hidden, sizeMode, prepared: prepareFiles(subtree, depth, hidden, sizeMode, width, height), layouts: new Map() };
    list.unshift(entry);
    list.length = Math.min(list.length, keptHierarchies);
  } else if (width > entry.prepared.width || height > entry.prepared.height) {
    // Made again for the larger area; the layouts kept stay right.
    const w = Math.max(width, entry.prepared.width);
    const h = Math.max(height, entry.prepared.height);
    entry.prepared = prepareFiles(subtree, depth, hidden, sizeMode, w, h);
  }
  const tiles = layoutPrepared(entry.prepared, width, height);
  entry.layouts.set(size, tiles);
  if (entry.layouts.size > keptSizes) entry.layouts.delete(entry.layouts.keys().next().value!);
  return tiles;
}
