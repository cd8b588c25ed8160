import { describe, expect, it } from 'vitest';
import { deferred, type Deferred } from '../../../test-support/standin';
import type { FolderEntry } from '../../shared/types';
import { file, folder, unopened } from '../../../test-support/records';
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

  it('carries its replies over a deletion once the change is painted, where the cut gives the back end’s answer', async () => {
    const painted: (() => void)[] = [];
    const sent: string[] = [];
    const waiting: Deferred<FolderEntry>[] = [];
    const cache = createSubtreeCache(
      (drive, path, depth) => {
        sent.push(`${drive}|${path}|${depth}`);
        const d = deferred<FolderEntry>();
        waiting.push(d);
        return d.promise;
      },
      (run) => painted.push(run),
    );
    const root = folder('C:/', [folder('C:/a', [file('C:/a/x', 1), file('C:/a/y', 2)]), unopened('C:/b', { totalSize: 9, fileCount: 3 })]);
    const shown = cache.fetch('C', 'C:/', 4, 1);
    const other = cache.fetch('D', 'D:/', 4, 1);
    waiting[0]!.resolve(root);
    waiting[1]!.resolve(folder('D:/', [file('D:/a/x', 1)]));
    await Promise.all([shown, other]);
    cache.removed({ drive: 'C', paths: ['C:/a/x'], from: 1, to: 2 });
    cache.removed({ drive: 'C', paths: ['C:/a/y'], from: 2, to: 3 });
    // Through both removals, without a request; nothing before the paint.
    const carried = cache.fetch('C', 'C:/', 4, 3);
    const again = cache.fetch('D', 'D:/', 4, 3);
    expect(cache.peek('C', 'C:/', 4, 3)).toBeUndefined();
    painted.splice(0).forEach((run) => run());
    expect(await carried).toEqual(folder('C:/', [folder('C:/a', []), unopened('C:/b', { totalSize: 9, fileCount: 3 })]));
    expect(cache.peek('C', 'C:/', 4, 3)).toBe(await carried);
    // Another drive's tree was not the one cut: asked again.
    await expect.poll(() => sent).toEqual(['C|C:/|4', 'D|D:/|4', 'D|D:/|4']);
    waiting[2]!.resolve(folder('D:/'));
    await again;
    // Below a folder the reply holds no children of: asked again.
    cache.removed({ drive: 'C', paths: ['C:/b/z'], from: 3, to: 4 });
    void cache.fetch('C', 'C:/', 4, 4);
    painted.splice(0).forEach((run) => run());
    await expect.poll(() => sent.length).toBe(4);
    // A removal that does not follow the version kept carries nothing.
    waiting[3]!.resolve(root);
    await waiting[3]!.promise;
    cache.removed({ drive: 'C', paths: ['C:/a/x'], from: 5, to: 6 });
    void cache.fetch('C', 'C:/', 4, 6);
    expect(painted).toEqual([]);
    expect(sent.slice(3)).toEqual(['C|C:/|4', 'C|C:/|4']);
  });
});
