import { describe, expect, it } from 'vitest';
import { crumbLabel, lastComponent } from './paths';

describe('names of paths', () => {
  it.each([
    ['C:/', 'C:'],
    ['C:/Users/ann', 'ann'],
    ['C:/Users/', 'Users'],
    ['/', '/'],
  ])('the crumb of %s reads %s', (path, want) => expect(crumbLabel(path)).toBe(want));

  it.each([
    ['C:/Users/ann', 'ann'],
    ['D:\\x\\y\\', 'y'],
    ['//', '//'],
  ])('the chip of %s reads %s', (path, want) => expect(lastComponent(path)).toBe(want));
});
