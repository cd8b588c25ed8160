// The seeded generator of the randomized tests: mulberry32, whose steps are
// 32-bit integer operations (Math.imul), so no bit is lost to floating point
// and every run, on every engine, draws the same numbers from the same seed.
export interface Random {
  readonly seed: number;
  // An integer in [0, n), n at most 2^32.
  int(n: number): number;
  // A number in [0, 1).
  float(): number;
  pick<T>(items: readonly T[]): T;
}

export function seeded(seed: number): Random {
  let state = seed >>> 0;
  const next32 = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (t ^ (t >>> 14)) >>> 0;
  };
  const float = () => next32() / 2 ** 32;
  const int = (n: number) => Math.floor(float() * n);
  return { seed, int, float, pick: (items) => items[int(items.length)]! };
}
