// Local storage for store tests: in memory, counting writes, optionally full.
import type { StorageLike } from '../src/shared/stores/storage';

export class MemoryStorage implements StorageLike {
  readonly items = new Map<string, string>();
  writes = 0;
  constructor(initial: Record<string, string> = {}, private readonly full = false) {
    for (const [k, v] of Object.entries(initial)) this.items.set(k, v);
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.writes += 1;
    if (this.full) throw new DOMException('full', 'QuotaExceededError');
    this.items.set(key, value);
  }
}
