import { afterEach, describe, expect, it, vi } from 'vitest';
import { compareText, sortByText } from './text';

// The order a stable sort with the collator gives.
const reference = (texts: string[], sign: 1 | -1) =>
  texts.map((_, i) => i).sort((i, j) => sign * compareText(texts[i]!, texts[j]!));

const lists: [string, string[]][] = [
  ['case, punctuation and digits', Array.from({ length: 300 }, (_, i) => `${['IMG', 'img', 'Img-', 'img_', 'a b', 'a.b'][i % 6]}${(i * 37) % 101}`)],
  ['accents the cheap key misplaces', Array.from({ length: 200 }, (_, i) => `${['école', 'ecole', 'Ecole', 'zèbre', 'zebra'][i % 5]}${i % 40}`)],
  ['equal texts keep their order', Array.from({ length: 120 }, (_, i) => ['same', 'Same', 'other'][i % 3]!)],
  ['a short list', ['b', 'A', 'a']],
];

describe('sorting many names in the locale’s order', () => {
  it.each(lists)('%s', (_, texts) => {
    for (const sign of [1, -1] as const) expect(sortByText(texts.map((__, i) => i), texts, sign)).toEqual(reference(texts, sign));
  });
});

// The POSIX locale's collator orders by code points, as the window's does
// under LANG=C: the texts are their own keys and short lists take that sort.
describe('sorting names where the locale orders by code points', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });
  const posixText = async () => {
    const Collator = Intl.Collator;
    function Posix(locales?: string, options?: Intl.CollatorOptions) {
      return new Collator(locales ?? 'en-US-u-va-posix', options);
    }
    vi.stubGlobal('Intl', { ...Intl, Collator: Posix });
    vi.resetModules();
    return import('./text');
  };
  const short: [string, string[]][] = [
    ['two in order', ['a', 'b']],
    ['two reversed', ['b', 'B']],
    ['equal texts keep their order', ['x', 'y', 'x', 'x']],
    ['accents past plain letters', ['é', 'e', 'f', 'E', 'z', 'É']],
    ['punctuation and digits', ['a_1', 'a.1', 'a-1', 'a1', 'A 1', 'a~']],
  ];
  it.each([...lists, ...short])('%s', async (_, texts) => {
    const text = await posixText();
    expect(text.compareText('a', 'B')).toBeGreaterThan(0);
    const want = (sign: 1 | -1) => texts.map((__, i) => i).sort((i, j) => sign * text.compareText(texts[i]!, texts[j]!));
    for (const sign of [1, -1] as const) expect(text.sortByText(texts.map((__, i) => i), texts, sign)).toEqual(want(sign));
  });
});
