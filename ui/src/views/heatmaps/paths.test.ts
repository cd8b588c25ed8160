import { describe, expect, it } from 'vitest';
import { crumbLabel, holdingFolder, lastComponent, pathAncestors } from './paths';

describe('pathAncestors', () => {
  it.each<[string, string, string[]]>([
    ['C:/', 'C:/Users/ann/a.txt', ['C:/', 'C:/Users', 'C:/Users/ann', 'C:/Users/ann/a.txt']],
    ['C:/', 'C:/', ['C:/']],
    ['C:/', 'C:', ['C:/']],
    ['C:/', 'D:/x', ['C:/']],
    ['C:/', 'C:/pagefile.sys', ['C:/', 'C:/pagefile.sys']],
    ['C:/', 'C://x', ['C:/', 'C:/x']],
  ])('%s to %s', (root, path, want) => {
    expect(pathAncestors(root, path)).toEqual(want);
  });
});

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

  it.each([
    ['C:/Users/ann/a.txt', 'C:/Users/ann'],
    ['C:/pagefile.sys', 'C:/'],
    ['C:', 'C:/'],
  ])('the folder of %s is %s', (path, want) => expect(holdingFolder('C:/', path)).toBe(want));
});
