// Names compared as the user's locale orders text by default (not numeric:
// file10 before file2; case and accents count). One collator for the page:
// creating one per comparison, as localeCompare does, costs far more than
// the comparison.
let collator: Intl.Collator | undefined;

export function compareText(a: string, b: string): number {
  collator ??= new Intl.Collator();
  return collator.compare(a, b);
}

// A cheap stand-in for the locale's order, for sorting many names: plain
// code-unit order of a key that mostly orders as the collator does (case
// and punctuation are where plain order and the locale differ most). The
// result is always checked against compareText; see sortByText.
let keyOf: ((text: string) => string) | undefined;
const itself = (text: string) => text;

function chooseKey(): (text: string) => string {
  // A collator that puts "B" before "a" orders by code points (the POSIX
  // locale): the text itself is its key.
  if (compareText('a', 'B') > 0) return itself;
  const low = (c: string) => {
    const code = c.charCodeAt(0);
    // Spaces and punctuation before digits and letters, as the locale has them.
    return code < 0x80 && !/[0-9A-Za-z]/.test(c) ? String.fromCharCode(code & 0x1f || 1) : c;
  };
  const swap = (c: string) => (c === c.toLowerCase() ? c.toUpperCase() : c.toLowerCase());
  // Letters first by themselves, case next, lower case first.
  return (text) => `${[...text.toLowerCase()].map(low).join('')}\u0000${[...text].map(swap).join('')}`;
}

// Sorts `indices` by `texts[i]` in the locale's order (sign -1: reversed),
// equal texts staying in the order given, exactly as a stable sort with
// compareText would; large lists are first sorted by the cheap key and then
// checked pair by pair, falling back to the collator for the whole list when
// a pair is out of order.
export function sortByText(indices: number[], texts: readonly string[], sign: 1 | -1): number[] {
  const byCollator = () => indices.sort((i, j) => sign * compareText(texts[i]!, texts[j]!));
  keyOf ??= chooseKey();
  // Where the text is its own key even a short list takes the key sort: one
  // locale comparison a pair instead of a full sort's (the code-point
  // collator is the slow one); other keys cost more to make than they save.
  if (indices.length < (keyOf === itself ? 2 : 64)) return byCollator();
  // Positions in the list given, sorted by their keys; ties keep their order.
  const n = indices.length;
  const keys = new Array<string>(n);
  const at = new Array<number>(n);
  for (let p = 0; p < n; p += 1) {
    keys[p] = keyOf(texts[indices[p]!]!);
    at[p] = p;
  }
  at.sort((p, q) => {
    const a = keys[p]!;
    const b = keys[q]!;
    return a === b ? 0 : sign * (a < b ? -1 : 1);
  });
  for (let k = 1; k < n; k += 1) {
    const [p, q] = [at[k - 1]!, at[k]!];
    const c = sign * compareText(texts[indices[p]!]!, texts[indices[q]!]!);
    if (c > 0 || (c === 0 && p > q)) return byCollator();
  }
  return at.map((p) => indices[p]!);
}

// The search results' order of names: digit runs by their value (file2
// before file10), case and accents ignored.
let looseCollator: Intl.Collator | undefined;

export function compareNamesLoosely(a: string, b: string): number {
  looseCollator ??= new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  return looseCollator.compare(a, b);
}
