import { beforeEach, describe, expect, it } from 'vitest';
import { activeScopes, driveScopes, isSearchActive, normalizeExtension, useSearchStore } from './searchStore';

const search = () => useSearchStore.getState();

beforeEach(() => useSearchStore.setState(useSearchStore.getInitialState(), true));

describe('extensions', () => {
  it.each([
    ['  .MP4 ', 'mp4'],
    ['..tar.gz', 'tar.gz'],
    ['. pdf', 'pdf'],
    ['\u00a0Ä\t', 'ä'],
    ['.', ''],
    ['   ', ''],
  ])('%j normalises to %j', (text, expected) => expect(normalizeExtension(text)).toBe(expected));

  it('are added once, in order; an empty or known one changes nothing, not even the open results', () => {
    search().addExtension('MP3');
    search().addExtension('.wav');
    search().closeResults();
    const before = search();
    search().addExtension(' .mp3');
    search().addExtension('.');
    expect(search()).toBe(before);
    search().addExtension('flac');
    expect(search()).toMatchObject({ extensions: ['mp3', 'wav', 'flac'], resultsOpen: true });
    search().removeExtension('wav');
    expect(search().extensions).toEqual(['mp3', 'flac']);
    search().clearExtensions();
    expect(search().extensions).toEqual([]);
  });
});

describe('the search store', () => {
  // Each action but the sort and the two result switches opens the results.
  it.each([
    ['setQuery', () => search().setQuery(' a ')],
    ['addExtension', () => search().addExtension('pdf')],
    ['removeExtension', () => search().removeExtension('pdf')],
    ['clearExtensions', () => search().clearExtensions()],
    ['addFolder', () => search().addFolder('C:/x', 'x')],
    ['toggleFolder', () => search().toggleFolder('C:/x')],
    ['removeFolder', () => search().removeFolder('C:/x')],
    ['clear', () => search().clear()],
    ['reopenResults', () => search().reopenResults()],
  ])('%s opens the results', (_, act) => {
    search().closeResults();
    act();
    expect(search().resultsOpen).toBe(true);
  });

  it('keeps the query as typed and tells when a search is active', () => {
    search().setQuery('  ');
    expect([search().query, isSearchActive(search())]).toEqual(['  ', false]);
    search().addFolder('C:/Users', 'Users');
    expect(isSearchActive(search())).toBe(false);
    search().setQuery(' re ');
    expect(isSearchActive(search())).toBe(true);
    search().setQuery('');
    search().addExtension('pdf');
    expect(isSearchActive(search())).toBe(true);
  });

  it('adds, re-activates, toggles and removes scopes, each drive seeing its own', () => {
    search().addFolder('C:/Users/Me/Docs', 'Docs');
    search().addFolder('D:/Data', 'Data');
    search().addFolder('c:/lower', 'lower');
    search().toggleFolder('C:/Users/Me/Docs');
    search().addFolder('C:/Users/Me/Docs', 'Renamed');
    expect(search().folders).toEqual([
      { path: 'C:/Users/Me/Docs', name: 'Docs', active: true },
      { path: 'D:/Data', name: 'Data', active: true },
      { path: 'c:/lower', name: 'lower', active: true },
    ]);
    search().toggleFolder('c:/lower');
    expect(driveScopes(search().folders, 'C').map((f) => f.path)).toEqual(['C:/Users/Me/Docs', 'c:/lower']);
    expect(activeScopes(search().folders, 'C').map((f) => f.path)).toEqual(['C:/Users/Me/Docs']);
    expect(driveScopes(search().folders, null)).toEqual([]);
    search().removeFolder('D:/Data');
    expect(search().folders.map((f) => f.path)).toEqual(['C:/Users/Me/Docs', 'c:/lower']);
    search().setQuery('x');
    search().addExtension('pdf');
    search().clear();
    expect(search()).toMatchObject({ query: '', extensions: [], folders: [] });
  });

  it('sorts by size descending at first; the same key flips, a new one takes its own direction', () => {
    expect([search().sortKey, search().sortDir]).toEqual(['size', 'desc']);
    const steps: [Parameters<ReturnType<typeof search>['setSort']>[0], string][] = [
      ['size', 'size asc'],
      ['name', 'name asc'],
      ['name', 'name desc'],
      ['created', 'created desc'],
      ['size', 'size desc'],
    ];
    for (const [key, expected] of steps) {
      search().setSort(key);
      expect(`${search().sortKey} ${search().sortDir}`).toBe(expected);
    }
    search().closeResults();
    search().setSort('name');
    expect(search().resultsOpen).toBe(false);
  });
});
