import { describe, expect, it } from 'vitest';
import type { QueueItem } from '../types';
import { confirmationFor, isSystemLocation, matchesPhrase, systemLocationTest } from './confirmation';

const item = (path: string, size = 100, over: Partial<QueueItem> = {}): QueueItem => ({
  path,
  name: path.split('/').pop()!,
  size,
  isFolder: false,
  ...over,
});
const many = (n: number, size = 1) => Array.from({ length: n }, (_, i) => item(`C:/d/f${i}`, size));
const none = new Map<string, QueueItem>();
const GiB = 1024 ** 3;

describe('the typed phrase and the confirmation text', () => {
  it.each([
    ['100 small items to the bin', many(100, 100_000), false, null, 'User confirmed in the delete dialog (100 items, 9.5 MB)'],
    ['101 items', many(101), false, 'Crk Q locb', 'User typed "Crk Q locb" (101 items, 101 B; over 100 items)'],
    ['exactly 10 GiB', [item('C:/big', 10 * GiB)], false, null, 'User confirmed in the delete dialog (1 item, 10.0 GB)'],
    ['one byte over 10 GiB', [item('C:/big', 10 * GiB + 1)], false, 'Crk Q locb', 'User typed "Crk Q locb" (1 item, 10.0 GB; over 10 GB)'],
    ['one file of 5 KiB to the bin', [item('C:/a.txt', 5120)], false, null, 'User confirmed in the delete dialog (1 item, 5.0 KB)'],
    ['one small file, permanent', [item('C:/a.txt', 5120)], true, 'Crk Q locb', 'User typed "Crk Q locb" (1 item, 5.0 KB; permanent)'],
    [
      'three items of 1.2 GB, permanent',
      [item('C:/a', 0.4 * GiB), item('C:/b', 0.4 * GiB), item('C:/c', 0.4 * GiB)],
      true,
      'Crk Q locb',
      'User typed "Crk Q locb" (3 items, 1.2 GB; permanent)',
    ],
    [
      'a system location, permanent, with every reason but the assistant',
      [...many(101, 0), item('C:/Windows/x', 11 * GiB)],
      true,
      'Crk Q locb',
      'User typed "Crk Q locb" (102 items, 11.0 GB; permanent, over 100 items, over 10 GB, includes system locations)',
    ],
    [
      'an assistant item, permanent',
      [item('C:/a', 10, { source: 'ai' })],
      true,
      'E kosxjfr ff rweuvm',
      'User typed "E kosxjfr ff rweuvm" (1 item, 10 B; permanent, queued by an AI assistant)',
    ],
  ])('%s', (_, items, permanent, phrase, text) => {
    const got = confirmationFor(items, none, permanent);
    expect(got.phrase).toBe(phrase);
    expect(got.text).toBe(text);
  });

  it('counts an item opened from the tree as the assistant’s when the assistant queued its path', () => {
    const staged = new Map([['C:/x', item('C:/x', 1, { source: 'ai' })]]);
    const got = confirmationFor([item('C:/x'), item('C:/y')], staged, false);
    expect(got).toMatchObject({ assistantItems: 1, phrase: 'E kosxjfr ff rweuvm' });
    expect(got.text).toBe('User typed "E kosxjfr ff rweuvm" (2 items, 200 B; queued by an AI assistant)');
  });

  it('counts a folder as the assistant’s when an item folded into it is', () => {
    const staged = new Map([['C:/d/x', item('C:/d/x', 1, { source: 'ai' })]]);
    const inner = new Map([['C:/d', [item('C:/d/x', 1)]]]);
    const got = confirmationFor([item('C:/d', 1, { isFolder: true }), item('C:/e')], staged, false, inner);
    expect(got).toMatchObject({ assistantItems: 1, phrase: 'E kosxjfr ff rweuvm', total: 101 });
    expect([...got.assistant]).toEqual(['C:/d']);
  });

  it.each([
    ['Crk Q locb', true],
    ['  crk q LOCB \t', true],
    ['Crk Q locb.', false],
    ['CrkQlocb', false],
    ['', false],
  ])('the typed text %j matches: %s', (typed, want) => {
    expect(matchesPhrase(typed, 'Crk Q locb')).toBe(want);
  });
});

describe('system locations', () => {
  it.each([
    ['C:/Windows.old/setup.exe', true],
    ['D:/Backups/Windows images/a.iso', true],
    ['C:/Program Files (x86)/App', true],
    ['C:/$Recycle.Bin/S-1', true],
    ['C:/ProgramData/x', true],
    ['C:/Users/a/AppData/Local', false],
    ['C:\\Windows\\x', false],
    // this platform's top-level folders, exactly, below any drive root
    ['C:/usr', true],
    ['D:/var/log/syslog', true],
    ['E:/lost+found', true],
    ['C:/Usr/x', false],
    ['C:/home/usr', false],
    ['C:/opt2', false],
    ['C:/', false],
    // and its trash folders
    ['C:/home/ann/.local/share/Trash/files/a', true],
    ['D:/.Trash-1000/files/a', true],
    ['D:/media/.Trash/a', true],
    ['D:/.Trash-x/a', false],
    ['D:/my.Trash', false],
    ['C:/a/WINDOWS', true],
    ['C:/a/Pictures', false],
    ['C:/home/ann/.local/share/Trash', true],
    ['C:/home/ann/.local/share/Trashcan', true],
    ['C:/x/windows/y/z', true],
  ])('%s: %s', (path, want) => {
    expect(isSystemLocation(path)).toBe(want);
    expect(systemLocationTest()(path)).toBe(want);
  });

  it('asked for many paths, answers each by its own folder and name', () => {
    const paths = [
      'C:/d/a', 'C:/d/windows', 'C:/d/b', 'C:/d/$recycle.bin', 'C:/dwindows/x', 'C:/d/sub/program files',
      'C:/d/sub/x', 'C:/usr/x', 'C:/usr', 'C:/d/x', 'C:/usrx/a', 'C:/d/.Trash-1/x', 'C:/d/x',
    ];
    const test = systemLocationTest();
    expect(paths.map(test)).toEqual(paths.map(isSystemLocation));
  });
});
