import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../../test-support/standin';
import { busyDelay, busyWhile, useBusyStore } from './busyStore';

const busy = (key: string) => useBusyStore.getState().busy.has(key);

beforeEach(() => {
  vi.useFakeTimers();
  useBusyStore.setState(useBusyStore.getInitialState(), true);
});
afterEach(() => vi.useRealTimers());

describe('busy marks', () => {
  it('quick work marks nothing; slow work from the delay until it settles, either way; overlapping work until the last', async () => {
    const quick = deferred();
    void busyWhile('a', quick.promise);
    quick.resolve(null);
    await vi.advanceTimersByTimeAsync(busyDelay * 2);
    expect(busy('a')).toBe(false);

    const [one, two] = [deferred(), deferred()];
    busyWhile('b', one.promise).catch(() => undefined);
    await vi.advanceTimersByTimeAsync(busyDelay - 1);
    expect(busy('b')).toBe(false);
    void busyWhile('b', two.promise);
    await vi.advanceTimersByTimeAsync(1);
    expect(busy('b')).toBe(true);
    one.reject('failed');
    await vi.advanceTimersByTimeAsync(busyDelay);
    expect(busy('b')).toBe(true);
    two.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(busy('b')).toBe(false);
  });
});
