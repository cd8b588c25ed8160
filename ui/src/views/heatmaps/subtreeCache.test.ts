import { describe, expect, it } from 'vitest';
import { deferred, type Deferred } from '../../../test-support/standin';
import type { FolderEntry } from '../../shared/types';
import { createSubtreeCache } from './subtreeCache';

function script() {
  const sent: string[] = [];
  const waiting: Deferred<FolderEntry>[] = [];
  const cache = createSubtreeCache((drive, path, depth) => {
    sent.push(`${drive}|${path}|${depth}`);
    const d = deferred<FolderEntry>();
    waiting.push(d);
    return d.promise;
  });
  return { cache, sent, waiting };
}
const reply = (path: string) => ({ path }) as FolderEntry;

describe('the subtree cache', () => {
  it('shares a request in flight and answers later ones from the store', async () => {
    const { cache, sent, waiting } = script();
    const a = cache.fetch('C', 'C:/', 4, 1);
    const b = cache.fetch('C', 'C:/', 4, 1);
    expect(cache.peek('C', 'C:/', 4, 1)).toBeUndefined();
    cache.fetch('C', 'C:/', 1, 1);
    expect(sent).toEqual(['C|C:/|4', 'C|C:/|1']);
    waiting[0]!.resolve(reply('C:/'));
    expect(await a).toBe(await b);
    expect(cache.peek('C', 'C:/', 4, 1)).toBe(await a);
    expect(await cache.fetch('C', 'C:/', 4, 1)).toBe(await a);
    expect(sent).toHaveLength(2);
    // Another version sees nothing, and the store is left as it was.
    expect(cache.peek('C', 'C:/', 4, 2)).toBeUndefined();
    expect(cache.peek('C', 'C:/', 4, 1)).toBe(await a);
  });

  it('empties itself for a new tree version and keeps no reply of an older one', async () => {
    const { cache, sent, waiting } = script();
    const old = cache.fetch('C', 'C:/x', 4, 1);
    const fresh = cache.fetch('C', 'C:/x', 4, 2);
    expect(sent).toEqual(['C|C:/x|4', 'C|C:/x|4']);
    waiting[0]!.resolve(reply('old'));
    await old;
    expect(cache.peek('C', 'C:/x', 4, 2)).toBeUndefined();
    waiting[1]!.resolve(reply('new'));
    expect(await fresh).toEqual(reply('new'));
    expect(cache.peek('C', 'C:/x', 4, 2)).toEqual(reply('new'));
  });

  it('passes a failure on and asks again next time', async () => {
    const { cache, sent, waiting } = script();
    const first = cache.fetch('C', 'C:/gone', 4, 1);
    waiting[0]!.reject('Folder not found: C:/gone');
    await expect(first).rejects.toBe('Folder not found: C:/gone');
    expect(cache.peek('C', 'C:/gone', 4, 1)).toBeUndefined();
    void cache.fetch('C', 'C:/gone', 4, 1);
    expect(sent).toHaveLength(2);
  });
});
