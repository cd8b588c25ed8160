// The deletion queue's contents: an ordered map from path to item, in the
// order each path was first staged. Every change gives a new value and
// leaves the old one as it was, yet costs only what it changes: a queue of
// a hundred thousand items is not copied to take one out.
//
// The values of one line of changes share one map, which always holds the
// newest of them. A value that a change has superseded keeps what undoes
// that change, and is rebuilt from the newest one only if it is read again
// (rare: readers go by the newest value and compare the others by
// identity).
import { systemLocationTest } from '../deletion/systemLocations';
import type { QueueItem } from '../types';

interface Undo {
  path: string;
  // The entry before the change; none when the path was not queued.
  before: QueueItem | undefined;
  slot: number;
}

// Slots keep the queue's order: a path takes the next slot when it is first
// staged and gives it up when it leaves. Live slots are counted by chunks,
// so that the n-th item is found without walking the queue.
const chunkBits = 10;

// Items of the queue, in queue order, in some other form.
export type ChunkEncoder<T> = (items: QueueItem[]) => T;

class Line {
  items = new Map<string, QueueItem>();
  slotOf = new Map<string, number>();
  slots: (string | null)[] = [];
  live: number[] = [];
  latest: StagedItems | null = null;
  // Each chunk's live items encoded, kept until the chunk changes: the
  // queue's mirror after one change encodes one chunk, not the queue.
  encoder: ChunkEncoder<unknown> | null = null;
  encoded: unknown[] = [];

  take(path: string): number {
    const slot = this.slots.length;
    this.slots.push(path);
    this.slotOf.set(path, slot);
    const chunk = slot >> chunkBits;
    this.live[chunk] = (this.live[chunk] ?? 0) + 1;
    this.encoded[chunk] = undefined;
    return slot;
  }

  free(path: string): number {
    const slot = this.slotOf.get(path)!;
    this.slots[slot] = null;
    this.slotOf.delete(path);
    this.live[slot >> chunkBits]! -= 1;
    this.encoded[slot >> chunkBits] = undefined;
    return slot;
  }

  replaced(slot: number) {
    this.encoded[slot >> chunkBits] = undefined;
  }

  #use(encoder: ChunkEncoder<unknown>) {
    if (this.encoder !== encoder) {
      this.encoder = encoder;
      this.encoded = [];
    }
  }

  #encodeChunk<T>(encoder: ChunkEncoder<T>, chunk: number): T {
    if (this.encoded[chunk] === undefined) {
      const items: QueueItem[] = [];
      const end = Math.min(this.slots.length, (chunk + 1) << chunkBits);
      for (let slot = chunk << chunkBits; slot < end; slot += 1) {
        const path = this.slots[slot];
        if (path != null) items.push(this.items.get(path)!);
      }
      this.encoded[chunk] = encoder(items);
    }
    return this.encoded[chunk] as T;
  }

  encode<T>(encoder: ChunkEncoder<T>): T[] {
    this.#use(encoder);
    const parts: T[] = [];
    for (let chunk = 0; chunk < this.live.length; chunk += 1)
      if (this.live[chunk] !== 0) parts.push(this.#encodeChunk(encoder, chunk));
    return parts;
  }

  // Encodes chunks not yet encoded until `enough` says so; true when none is left.
  encodeSome(encoder: ChunkEncoder<unknown>, enough: () => boolean): boolean {
    this.#use(encoder);
    for (let chunk = 0; chunk < this.live.length; chunk += 1) {
      if (this.live[chunk] === 0 || this.encoded[chunk] !== undefined) continue;
      if (enough()) return false;
      this.#encodeChunk(encoder, chunk);
    }
    return true;
  }

  get dead() {
    return this.slots.length - this.items.size;
  }

  // The path of the index-th item in queue order.
  pathAt(index: number): string | undefined {
    let left = index;
    for (let chunk = 0; chunk < this.live.length; chunk += 1) {
      const n = this.live[chunk]!;
      if (left >= n) {
        left -= n;
        continue;
      }
      const end = Math.min(this.slots.length, (chunk + 1) << chunkBits);
      for (let slot = chunk << chunkBits; slot < end; slot += 1) {
        const path = this.slots[slot];
        if (path == null) continue;
        if (left === 0) return path;
        left -= 1;
      }
    }
    return undefined;
  }
}

export interface StagedEditor {
  // Puts the item under its path: a new path at the end, a queued one in
  // its place.
  set(item: QueueItem): void;
  delete(path: string): void;
  get(path: string): QueueItem | undefined;
}

export class StagedItems implements ReadonlyMap<string, QueueItem> {
  readonly size: number;
  // The sum of the items' sizes, how many may hold others (not known to be
  // files), how many an assistant queued and how many lie in system
  // locations: the confirmation of the whole queue reads them, not the items.
  readonly totalSize: number;
  readonly folderCount: number;
  readonly assistantCount: number;
  readonly systemCount: number;

  #line: Line;
  // Once superseded: the next value and what turns it back into this one.
  #next: StagedItems | null = null;
  #undo: Undo[] | null = null;
  // Known to hold no item inside another: told once by whoever folded it,
  // and kept by values that only take items out.
  #unnested = false;
  // This value's own contents, once rebuilt.
  #own: { items: Map<string, QueueItem>; order: QueueItem[] } | null = null;

  private constructor(line: Line, totalSize: number, folderCount: number, assistantCount: number, systemCount: number) {
    this.#line = line;
    this.size = line.items.size;
    this.totalSize = totalSize;
    this.folderCount = folderCount;
    this.assistantCount = assistantCount;
    this.systemCount = systemCount;
    line.latest = this;
  }

  static empty(): StagedItems {
    return new StagedItems(new Line(), 0, 0, 0, 0);
  }

  static of(items: Iterable<QueueItem>): StagedItems {
    return StagedItems.empty().edit((e) => {
      for (const item of items) e.set(item);
    });
  }

  // The value after the edits; this one when they changed nothing, unless
  // a new value is asked for `always`.
  edit(change: (editor: StagedEditor) => void, always = false): StagedItems {
    let line = this.#line;
    // A line that a change would not continue, or one mostly of free
    // slots, is left to the values on it; the new value starts one of its
    // own. So does a change of an empty queue: the empty value of a store's
    // first state lives as long as the store, and would keep every change
    // after it.
    if (line.latest !== this || this.size === 0 || line.dead > Math.max(1024, line.items.size)) line = this.#fork();
    // A new line has no older value to undo the changes for.
    const undo: Undo[] | null = line === this.#line ? [] : null;
    let changed = false;
    let added = false;
    let { totalSize, folderCount, assistantCount, systemCount } = this;
    // The dialog's test, made once per edit: it keeps what it found per folder.
    let systemTest: ((path: string) => boolean) | null = null;
    const isSystem = (path: string) => (systemTest ??= systemLocationTest())(path);
    const count = (item: QueueItem, sign: number) => {
      totalSize += sign * item.size;
      if (item.isFolder !== false) folderCount += sign;
      if (item.source === 'ai') assistantCount += sign;
    };
    change({
      get: (path) => line.items.get(path),
      set: (item) => {
        const before = line.items.get(item.path);
        const slot = before ? line.slotOf.get(item.path)! : line.take(item.path);
        if (before) {
          count(before, -1);
          line.replaced(slot);
        } else if (isSystem(item.path)) {
          // A path keeps its place and so its location.
          systemCount += 1;
        }
        count(item, 1);
        line.items.set(item.path, item);
        undo?.push({ path: item.path, before, slot });
        changed = true;
        added = true;
      },
      delete: (path) => {
        const before = line.items.get(path);
        if (!before) return;
        count(before, -1);
        if (systemCount > 0 && isSystem(path)) systemCount -= 1;
        line.items.delete(path);
        const slot = line.free(path);
        undo?.push({ path, before, slot });
        changed = true;
      },
    });
    if (!changed && !always) return this;
    const next = new StagedItems(line, totalSize, folderCount, assistantCount, systemCount);
    next.#unnested = this.#unnested && !added;
    if (undo) {
      this.#next = next;
      this.#undo = undo;
    }
    return next;
  }

  get unnested(): boolean {
    return this.#unnested || this.folderCount === 0;
  }

  // Told by a fold that found no item inside another.
  noteUnnested() {
    this.#unnested = true;
  }

  // The index-th item in queue order.
  at(index: number): QueueItem | undefined {
    if (index < 0 || index >= this.size) return undefined;
    if (this.#line.latest === this) {
      const path = this.#line.pathAt(index);
      return path === undefined ? undefined : this.#line.items.get(path);
    }
    return this.#rebuilt().order[index];
  }

  // The items in queue order, in runs each through `encode` (none when the
  // queue is empty). The newest value of a line keeps each run's form until
  // the run changes, so `encode` must answer the same for the same items.
  encoded<T>(encode: ChunkEncoder<T>): T[] {
    if (this.#line.latest === this) return this.#line.encode(encode);
    return this.size === 0 ? [] : [encode(this.#rebuilt().order)];
  }

  // Does part of what `encoded` would, until `enough` says so, and tells
  // whether `encoded` is left only to gather the runs: a large queue is
  // encoded a part at a time, between the page's frames.
  encodeSome(encode: ChunkEncoder<unknown>, enough: () => boolean): boolean {
    return this.#line.latest !== this || this.#line.encodeSome(encode, enough);
  }

  #read(): ReadonlyMap<string, QueueItem> {
    return this.#line.latest === this ? this.#line.items : this.#rebuilt().items;
  }

  // This value's contents from the newest one on its line, undoing the
  // changes since, back to front.
  #rebuilt() {
    if (this.#own) return this.#own;
    const line = this.#line;
    const state = new Map<string, { item: QueueItem; slot: number }>();
    for (const [path, item] of line.items) state.set(path, { item, slot: line.slotOf.get(path)! });
    const chain: Undo[][] = [];
    if (line.latest !== this) {
      chain.push(this.#undo!);
      for (let at = this.#next!; at !== line.latest; at = at.#next!) chain.push(at.#undo!);
    }
    for (let i = chain.length - 1; i >= 0; i -= 1) {
      const undo = chain[i]!;
      for (let j = undo.length - 1; j >= 0; j -= 1) {
        const { path, before, slot } = undo[j]!;
        if (before) state.set(path, { item: before, slot });
        else state.delete(path);
      }
    }
    const order = [...state.values()].sort((a, b) => a.slot - b.slot).map((e) => e.item);
    // The chain stays: an older value may still be rebuilt across this one.
    this.#own = { items: new Map(order.map((item) => [item.path, item])), order };
    return this.#own;
  }

  // A line of its own holding this value's contents, in order.
  #fork(): Line {
    const line = new Line();
    for (const item of this.values()) {
      line.items.set(item.path, item);
      line.take(item.path);
    }
    return line;
  }

  get(path: string) {
    return this.#read().get(path);
  }
  has(path: string) {
    return this.#read().has(path);
  }
  keys() {
    return this.#read().keys();
  }
  values() {
    return this.#read().values();
  }
  entries() {
    return this.#read().entries();
  }
  [Symbol.iterator]() {
    return this.#read()[Symbol.iterator]();
  }
  forEach(callback: (value: QueueItem, key: string, map: ReadonlyMap<string, QueueItem>) => void, thisArg?: unknown) {
    for (const [key, value] of this.#read()) callback.call(thisArg, value, key, this);
  }
}
