// Builds the page's shared formatters and collator ahead of the screen that
// first needs them: the first date format alone costs WebKit 12 to 19 ms
// (the locale's patterns), which the result screen's first drawing would
// otherwise wait for.
import { formatDateTime } from './dates';
import { formatCount } from './numbers';
import { compareText } from './text';

export function prepareFormats(): void {
  formatDateTime(0);
  formatCount(0);
  compareText('a', 'b');
}
