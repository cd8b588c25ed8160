import { describe, expect, it } from 'vitest';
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
