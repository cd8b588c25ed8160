import { beforeEach, describe, expect, it } from 'vitest';
import type { QueueItem } from '../types';
import { useDeletionQueueStore } from './deletionQueueStore';

const queue = () => useDeletionQueueStore.getState();
const item = (path: string, over: Partial<QueueItem> = {}): QueueItem => ({ path, name: path.split('/').pop()!, size: 1, isFolder: false, ...over });

beforeEach(() => useDeletionQueueStore.setState(useDeletionQueueStore.getInitialState(), true));

describe('the deletion queue', () => {
  it('keeps the first place of a path and an assistant’s claim on it, whoever stages it again', () => {
    queue().stage(item('C:/a', { source: 'ai' }));
    queue().stage(item('C:/b'));
    queue().stage(item('C:/a', { size: 9 }));
    queue().stage(item('C:/b', { source: 'ai' }));
    queue().stage(item('C:/c'));
    expect([...queue().staged.values()]).toEqual([
      item('C:/a', { size: 9, source: 'ai' }),
      item('C:/b', { source: 'ai' }),
      item('C:/c'),
    ]);
  });

  it('replaces the map on every change and leaves it alone when nothing changes', () => {
    queue().stage(item('C:/a'));
    const before = queue().staged;
    queue().unstage('C:/gone');
    expect(queue().staged).toBe(before);
    queue().unstage('C:/a');
    expect(queue().staged).not.toBe(before);
    expect(before.size).toBe(1);
    expect(queue().staged.size).toBe(0);
    queue().stage(item('C:/b'));
    queue().clear();
    expect(queue().staged.size).toBe(0);
    queue().setPermanent(true);
    queue().setCommitting(true);
    expect(queue()).toMatchObject({ permanent: true, committing: true });
  });
});

describe('many items in one change of the queue', () => {
  const keys = () => [...queue().staged.keys()];
  const changes = (act: () => void) => {
    let n = 0;
    const stop = useDeletionQueueStore.subscribe((now, before) => {
      if (now.staged !== before.staged) n += 1;
    });
    act();
    stop();
    return n;
  };

  it.each<[string, QueueItem[], QueueItem[], QueueItem[]]>([
    ['new paths go at the end in their order', [item('C:/a')], [item('C:/c'), item('C:/b')], [item('C:/a'), item('C:/c'), item('C:/b')]],
    ['a path staged again keeps its first place', [item('C:/a'), item('C:/b')], [item('C:/c'), item('C:/a', { size: 9 })], [item('C:/a', { size: 9 }), item('C:/b'), item('C:/c')]],
    ['an assistant’s entry stays the assistant’s', [item('C:/a', { source: 'ai' })], [item('C:/a', { size: 4 })], [item('C:/a', { size: 4, source: 'ai' })]],
    ['an assistant takes over a user’s entry', [item('C:/a')], [item('C:/a', { source: 'ai' })], [item('C:/a', { source: 'ai' })]],
    ['the same path twice in one list: its last entry, its first place', [], [item('C:/a'), item('C:/b'), item('C:/a', { size: 3 })], [item('C:/a', { size: 3 }), item('C:/b')]],
  ])('stageMany: %s, in one change', (_, before, staged, after) => {
    queue().stageMany(before);
    expect(changes(() => queue().stageMany(staged))).toBe(1);
    expect([...queue().staged.values()]).toEqual(after);
  });

  it.each<[string, string[], string[], number]>([
    ['removes each queued path, the rest keep their order', ['C:/b', 'C:/d'], ['C:/a', 'C:/c'], 1],
    ['paths that are not queued change nothing', ['C:/x', 'C:/y'], ['C:/a', 'C:/b', 'C:/c', 'C:/d'], 0],
    ['queued and absent paths mixed', ['C:/x', 'C:/a', 'C:/a'], ['C:/b', 'C:/c', 'C:/d'], 1],
    ['an empty list changes nothing', [], ['C:/a', 'C:/b', 'C:/c', 'C:/d'], 0],
  ])('unstageMany: %s', (_, paths, left, n) => {
    queue().stageMany(['C:/a', 'C:/b', 'C:/c', 'C:/d'].map((p) => item(p)));
    const before = queue().staged;
    expect(changes(() => queue().unstageMany(paths))).toBe(n);
    expect(keys()).toEqual(left);
    if (n === 0) expect(queue().staged).toBe(before);
    expect(before.size).toBe(4);
  });

  it('takes 20,000 items in one change, and clears them in one', () => {
    const many = Array.from({ length: 20_000 }, (_, i) => item(`C:/d/f${i}`));
    expect(changes(() => queue().stageMany(many))).toBe(1);
    expect(queue().staged.size).toBe(20_000);
    expect(changes(() => queue().unstageMany(many.slice(0, 10_000).map((i) => i.path)))).toBe(1);
    expect(keys()[0]).toBe('C:/d/f10000');
    expect(changes(() => queue().clear())).toBe(1);
    expect(queue().staged.size).toBe(0);
  });
});
