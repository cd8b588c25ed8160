import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../../../test-support/memoryStorage';
import { createHiddenFileTypesStore, hiddenFileTypesKey } from './hiddenFileTypesStore';
import { createHiddenPathsStore, hiddenPathsKey } from './hiddenPathsStore';

describe('the hidden paths', () => {
  it.each<[string, string | undefined, string[]]>([
    ['nothing stored', undefined, []],
    ['an array of paths', '["C:/b","D:/x/y","C:/a"]', ['C:/b', 'D:/x/y', 'C:/a']],
    ['non-text elements', '["C:/a",3,null,{"p":1},"C:/b"]', ['C:/a', 'C:/b']],
    ['not an array', '{"0":"C:/a"}', []],
    ['a bare text', '"C:/a"', []],
    ['bad JSON', '["C:/a"', []],
  ])('load %s', (_, stored, want) => {
    const storage = new MemoryStorage(stored === undefined ? {} : { [hiddenPathsKey]: stored });
    expect([...createHiddenPathsStore(storage).getState().hidden]).toEqual(want);
    expect(storage.writes).toBe(0);
  });

  it('adds at the end once, removes, and saves the whole set after each change', () => {
    const storage = new MemoryStorage({ [hiddenPathsKey]: '["C:/a"]' });
    const store = createHiddenPathsStore(storage);
    const before = store.getState().hidden;
    store.getState().hide('C:/b');
    store.getState().hide('C:/a');
    expect(storage.items.get(hiddenPathsKey)).toBe('["C:/a","C:/b"]');
    expect(before).not.toBe(store.getState().hidden);
    store.getState().show('C:/a');
    expect(storage.items.get(hiddenPathsKey)).toBe('["C:/b"]');
    expect(createHiddenPathsStore(storage).getState().hidden).toEqual(new Set(['C:/b']));
  });

  it('keeps the change in memory when the write fails', () => {
    const store = createHiddenPathsStore(new MemoryStorage({}, true));
    store.getState().hide('C:/a');
    expect(store.getState().hidden).toEqual(new Set(['C:/a']));
  });
});

describe('the hidden file types', () => {
  it('keeps only category keys from storage', () => {
    const storage = new MemoryStorage({ [hiddenFileTypesKey]: '["video",3,"Video","films","code"]' });
    expect([...createHiddenFileTypesStore(storage).getState().hidden]).toEqual(['video', 'code']);
  });

  it('saves hides and shows', () => {
    const storage = new MemoryStorage();
    const store = createHiddenFileTypesStore(storage);
    store.getState().hide('audio');
    store.getState().hide('image');
    store.getState().show('audio');
    expect(storage.items.get(hiddenFileTypesKey)).toBe('["image"]');
  });
});
