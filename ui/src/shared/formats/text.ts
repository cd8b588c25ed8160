// Names compared as the user's locale orders text by default (not numeric:
// file10 before file2; case and accents count). One collator for the page:
// creating one per comparison, as localeCompare does, costs far more than
// the comparison.
let collator: Intl.Collator | undefined;

export function compareText(a: string, b: string): number {
  collator ??= new Intl.Collator();
  return collator.compare(a, b);
}
