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
