import { describe, expect, it } from 'vitest';
import { isSystemLocation } from '../deletion/systemLocations';
import type { QueueItem } from '../types';
import { seeded } from '../../../test-support/random';
import { StagedItems } from './stagedItems';

const item = (path: string, over: Partial<QueueItem> = {}): QueueItem => ({ path, name: path, size: 1, isFolder: false, ...over });

// What a value must read as: its items in order, by index, and its sums.
function expectHolds(value: StagedItems, want: QueueItem[]) {
  expect([...value.values()]).toEqual(want);
  expect([...value.keys()]).toEqual(want.map((i) => i.path));
  expect(value.size).toBe(want.length);
  expect(Array.from({ length: want.length }, (_, i) => value.at(i))).toEqual(want);
  expect(value.at(want.length)).toBeUndefined();
  for (const i of want) expect(value.get(i.path)).toEqual(i);
  expect(value.totalSize).toBe(want.reduce((sum, i) => sum + i.size, 0));
  expect(value.folderCount).toBe(want.filter((i) => i.isFolder !== false).length);
  expect(value.assistantCount).toBe(want.filter((i) => i.source === 'ai').length);
  expect(value.systemCount).toBe(want.filter((i) => isSystemLocation(i.path)).length);
  expect(value.encoded(encode).flat()).toEqual(want.map(asText));
}

const asText = (i: QueueItem) => `${i.path}:${i.size}:${i.source ?? ''}`;
const encode = (items: QueueItem[]) => items.map(asText);

describe('the queue’s values', () => {
  it('keep the first place of a path staged again, and every older value reads as it was', () => {
    const a = StagedItems.of([item('C:/a'), item('C:/b')]);
    const b = a.edit((e) => e.set(item('C:/a', { size: 5, source: 'ai' })));
    const c = b.edit((e) => {
      e.delete('C:/a');
      e.set(item('C:/c', { isFolder: true }));
    });
    const d = c.edit((e) => e.set(item('C:/a')));
    expectHolds(d, [item('C:/b'), item('C:/c', { isFolder: true }), item('C:/a')]);
    expectHolds(a, [item('C:/a'), item('C:/b')]);
    expectHolds(c, [item('C:/b'), item('C:/c', { isFolder: true })]);
    expectHolds(b, [item('C:/a', { size: 5, source: 'ai' }), item('C:/b')]);
    // A change of an older value leaves the newer ones alone.
    const e = b.edit((x) => x.delete('C:/b'));
    expectHolds(e, [item('C:/a', { size: 5, source: 'ai' })]);
    expectHolds(d, [item('C:/b'), item('C:/c', { isFolder: true }), item('C:/a')]);
  });

  it('are the same value after edits that change nothing, unless a new one is asked for', () => {
    const a = StagedItems.of([item('C:/a')]);
    expect(a.edit((e) => e.delete('C:/x'))).toBe(a);
    const b = a.edit(() => undefined, true);
    expect(b).not.toBe(a);
    expectHolds(b, [item('C:/a')]);
  });

  it('stay known to hold nothing nested while items only leave', () => {
    const a = StagedItems.of([item('C:/d', { isFolder: true }), item('C:/e/x'), item('C:/f/y')]);
    expect(a.unnested).toBe(false);
    a.noteUnnested();
    const b = a.edit((e) => e.delete('C:/e/x'));
    expect(b.unnested).toBe(true);
    expect(b.edit((e) => e.set(item('C:/d/z'))).unnested).toBe(false);
    expect(b.edit((e) => e.delete('C:/d')).edit((e) => e.set(item('C:/d/z'))).unnested).toBe(true);
  });

  it('follow a long run of random changes, read back in any order', () => {
    const random = seeded(7);
    // Three in four in system locations, which the queue counts as they come and go.
    const paths = Array.from({ length: 40 }, (_, i) => [`C:/d/${i}`, `C:/Windows/${i}`, `C:/usr/${i}`, `C:/u/.Trash-1/${i}`][i % 4]!);
    const values: { value: StagedItems; want: QueueItem[] }[] = [{ value: StagedItems.empty(), want: [] }];
    // The mix the run must have had to prove anything.
    const mix = { fromOlder: 0, largest: 0, deletions: 0, queuedDeletions: 0, systemUnstaged: 0 };
    for (let step = 0; step < 3000; step += 1) {
      // Mostly from the newest value, now and then from an older one.
      const older = random.int(10) === 0;
      if (older) mix.fromOlder += 1;
      const from = values[older ? random.int(values.length) : values.length - 1]!;
      const model = new Map(from.want.map((i) => [i.path, i]));
      const value = from.value.edit((e) => {
        for (let k = 1 + random.int(3); k > 0; k -= 1) {
          if (random.int(5) < 2) {
            // Mostly a path that is queued, now and then any path.
            const queued = [...model.keys()];
            const path = queued.length > 0 && random.int(5) > 0 ? random.pick(queued) : random.pick(paths);
            mix.deletions += 1;
            if (model.has(path)) {
              mix.queuedDeletions += 1;
              if (isSystemLocation(path)) mix.systemUnstaged += 1;
            }
            e.delete(path);
            model.delete(path);
          } else {
            const path = random.pick(paths);
            const staged = item(path, { size: random.int(100), isFolder: random.int(4) === 0, source: random.int(3) === 0 ? 'ai' : undefined });
            e.set(staged);
            model.set(path, staged);
          }
        }
      });
      mix.largest = Math.max(mix.largest, model.size);
      values.push({ value, want: [...model.values()] });
    }
    expect(mix.fromOlder).toBeGreaterThan(200);
    expect(mix.largest).toBeGreaterThanOrEqual(20);
    expect(mix.queuedDeletions / mix.deletions).toBeGreaterThan(0.75);
    expect(mix.systemUnstaged).toBeGreaterThan(1000);
    expect(values.filter((v) => v.want.length >= 10 && v.value.systemCount > 0).length).toBeGreaterThan(1500);
    for (let i = values.length; i > 1; i -= 1) {
      const j = random.int(i);
      [values[i - 1], values[j]] = [values[j]!, values[i - 1]!];
    }
    for (const { value, want } of values) expectHolds(value, want);
  });

  it('stay in order through many rounds of taking every item out and putting it back at the end', () => {
    let value = StagedItems.of(Array.from({ length: 3000 }, (_, i) => item(`C:/f${i}`)));
    for (let round = 0; round < 5; round += 1)
      for (let i = 0; i < 3000; i += 1) value = value.edit((e) => (e.delete(`C:/f${i}`), e.set(item(`C:/f${i}`, { size: round }))));
    expectHolds(value, Array.from({ length: 3000 }, (_, i) => item(`C:/f${i}`, { size: 4 })));
  });

  it('encode the newest items after every change, kept chunk by chunk between changes', () => {
    const random = seeded(11);
    const mix = { deletions: 0, stagedAgain: 0, stagedAnew: 0 };
    const paths = Array.from({ length: 2500 }, (_, i) => `C:/e/${i}`);
    let value = StagedItems.of(paths.map((p) => item(p)));
    const model = new Map([...value.values()].map((i) => [i.path, i]));
    const other = (items: QueueItem[]) => items.map((i) => i.path);
    for (let step = 0; step < 300; step += 1) {
      const before = value;
      const want = [...model.values()];
      value = value.edit((e) => {
        for (let k = 1 + random.int(4); k > 0; k -= 1) {
          const path = random.pick(paths);
          const roll = random.int(3);
          if (roll === 0) {
            if (model.has(path)) mix.deletions += 1;
            e.delete(path);
            model.delete(path);
          } else {
            // Staged again in its place, or anew at the end.
            mix[model.has(path) ? 'stagedAgain' : 'stagedAnew'] += 1;
            const staged = item(path, { size: step, source: roll === 1 ? 'ai' : undefined });
            e.set(staged);
            model.set(path, staged);
          }
        }
      });
      expect(value.encoded(encode).flat()).toEqual([...model.values()].map(asText));
      // Another encoder is not given the first one's texts.
      if (step % 50 === 0) expect(value.encoded(other).flat()).toEqual([...model.values()].map((i) => i.path));
      // The value before reads as it was.
      if (step % 30 === 0) expect(before.encoded(encode).flat()).toEqual(want.map(asText));
    }
    expect(mix.deletions).toBeGreaterThan(150);
    expect(mix.stagedAgain).toBeGreaterThan(300);
    expect(mix.stagedAnew).toBeGreaterThan(5);
    expectHolds(value, [...model.values()]);
  });

  it('encode a part at a time and then gather the same runs', () => {
    let value = StagedItems.of(Array.from({ length: 5000 }, (_, i) => item(`C:/p/${i}`)));
    let made = 0;
    const counted = (items: QueueItem[]) => (made += 1, encode(items));
    // One run per call, five runs of 1,024 slots at most.
    let calls = 0;
    for (let step = 0; !value.encodeSome(counted, () => made > step); step += 1) calls += 1;
    expect(calls).toBe(4);
    expect(made).toBe(5);
    expect(value.encoded(counted).flat()).toEqual([...value.values()].map(asText));
    expect(made).toBe(5);
    // After one change only its run is encoded again.
    value = value.edit((e) => e.delete('C:/p/4999'));
    expect(value.encodeSome(counted, () => false)).toBe(true);
    expect(made).toBe(6);
    expect(value.encoded(counted).flat()).toEqual([...value.values()].map(asText));
    expect(made).toBe(6);
  });
});
