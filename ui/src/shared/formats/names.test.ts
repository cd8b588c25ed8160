import { describe, expect, it } from 'vitest';
import { isolated, markBidi, markedPath } from './names';

describe('bidirectional controls in names', () => {
  it.each(['061C', '200E', '200F', '202A', '202B', '202C', '202D', '202E', '2066', '2067', '2068', '2069'])(
    'U+%s is shown as a mark',
    (hex) => expect(markBidi(`a${String.fromCodePoint(parseInt(hex, 16))}b`)).toBe(`a⟨U+${hex}⟩b`),
  );

  it.each([
    ['the disguised executable', 'rtl\u202egnp.exe', 'rtl⟨U+202E⟩gnp.exe'],
    ['several in one name, side by side', '\u2067\u202e\u202e x\u2069', '⟨U+2067⟩⟨U+202E⟩⟨U+202E⟩ x⟨U+2069⟩'],
    ['a name without any', 'report (final).pdf', 'report (final).pdf'],
    ['right-to-left letters and joiners, which disguise nothing', 'שלום\u200d\u200c.txt', 'שלום\u200d\u200c.txt'],
    ['astral characters', '😀𝒳\u{1F3F3}\u{FE0F}.png', '😀𝒳\u{1F3F3}\u{FE0F}.png'],
    ['neighbours of the controls', '\u061b\u061d\u200d\u2029\u202f\u2065\u206a', '\u061b\u061d\u200d\u2029\u202f\u2065\u206a'],
    ['an empty name', '', ''],
  ])('%s', (_, name, shown) => expect(markBidi(name)).toBe(shown));

  it('marks a path as shown, and isolates a name set inside a longer text', () => {
    expect(markedPath('C:/x\u202e/rtl\u202egnp.exe')).toBe('C:\\x⟨U+202E⟩\\rtl⟨U+202E⟩gnp.exe');
    expect(isolated('rtl\u202egnp.exe')).toBe('\u2068rtl⟨U+202E⟩gnp.exe\u2069');
  });
});
