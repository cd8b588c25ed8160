import { describe, expect, it } from 'vitest';
import { deferred } from '../../../test-support/standin';
import type { QueueItem } from '../../shared/types';
import { coalescedMirror } from './useAssistantBridge';

const item = (path: string): QueueItem => ({ path, name: path, size: 1, isFolder: false });
const tick = () => new Promise((r) => setTimeout(r));

describe('the queue mirror', () => {
  it('keeps one call in flight and then sends the latest queue once, whatever the answer', async () => {
    let queue = new Map<string, QueueItem>();
    const calls: { items: string[]; answer: ReturnType<typeof deferred> }[] = [];
    const mirror = coalescedMirror(
      () => queue,
      (items) => {
        const answer = deferred();
        calls.push({ items: [...items.keys()], answer });
        return answer.promise;
      },
    );
    mirror.request();
    for (const p of ['a', 'b', 'c']) {
      queue = new Map([...queue, [p, item(p)]]);
      mirror.request();
    }
    expect(calls.map((c) => c.items)).toEqual([[]]);
    calls[0]!.answer.reject('busy');
    await tick();
    expect(calls.map((c) => c.items)).toEqual([[], ['a', 'b', 'c']]);
    calls[1]!.answer.resolve(null);
    await tick();
    expect(calls).toHaveLength(2);
    // Nothing changed meanwhile: nothing more is sent.
    mirror.request();
    mirror.stop();
    queue = new Map();
    mirror.request();
    calls[2]!.answer.resolve(null);
    await tick();
    expect(calls.map((c) => c.items)).toEqual([[], ['a', 'b', 'c'], ['a', 'b', 'c']]);
  });

  it('sends through `later`, reading the queue then; requests before it runs make no second call', async () => {
    let queue = new Map<string, QueueItem>();
    const sent: string[][] = [];
    const waiting: (() => void)[] = [];
    const mirror = coalescedMirror(
      () => queue,
      async (items) => void sent.push([...items.keys()]),
      (run) => void waiting.push(run),
    );
    mirror.request();
    queue = new Map([['a', item('a')]]);
    mirror.request();
    expect(sent).toEqual([]);
    waiting.shift()!();
    await tick();
    expect(sent).toEqual([['a']]);
    expect(waiting).toHaveLength(0);
  });

  it('prepares through `soon` until done, then sends the queue as it then stands, once', async () => {
    let queue = new Map<string, QueueItem>([['a', item('a')]]);
    const sent: string[][] = [];
    const soon: (() => void)[] = [];
    let parts = 3;
    const mirror = coalescedMirror(
      () => queue,
      async (items) => void sent.push([...items.keys()]),
      (run) => run(),
      () => (parts -= 1) <= 0,
      (run) => void soon.push(run),
    );
    mirror.request();
    // Changes while it prepares go with the one call.
    queue = new Map([...queue, ['b', item('b')]]);
    mirror.request();
    expect(soon).toHaveLength(1);
    soon.shift()!();
    expect(sent).toEqual([]);
    soon.shift()!();
    await tick();
    expect(sent).toEqual([['a', 'b']]);
    expect(soon).toHaveLength(0);
  });
});
