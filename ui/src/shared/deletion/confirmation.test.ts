import { describe, expect, it } from 'vitest';
import type { QueueItem } from '../types';
import { StagedItems } from '../stores/stagedItems';
import { confirmationFor, deletionFacts, isSystemLocation, matchesPhrase, queueFacts, systemLocationTest } from './confirmation';
import { foldNested, foldQueue } from './fold';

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

describe('the facts of the whole queue', () => {
  const folder = (path: string, over: Partial<QueueItem> = {}) => item(path, 1000, { isFolder: true, ...over });
  // Read from the queue's sums, they must be what a pass over its folded
  // items finds.
  it.each([
    ['files only', [item('C:/a'), item('C:/Windows/b', 5), item('C:/c', 7, { source: 'ai' })]],
    ['a folder holding nothing queued', [folder('C:/d'), item('C:/e'), item('C:/usr/x')]],
    ['a system item inside a folder of none', [folder('C:/d'), item('C:/d/.Trash-1000'), item('C:/e')]],
    ['a system item inside and one outside', [folder('C:/d'), item('C:/d/.Trash-1000'), item('C:/Program Files/x')]],
    ['an assistant’s item inside a folder', [folder('C:/d'), item('C:/d/x', 3, { source: 'ai' }), item('C:/d/y'), item('C:/e')]],
    ['an assistant’s folder holding its own items', [folder('C:/d', { source: 'ai' }), item('C:/d/x', 3, { source: 'ai' }), item('C:/e', 1, { source: 'ai' })]],
    ['folders inside folders', [folder('C:/'), folder('C:/d'), item('C:/d/x'), folder('D:/d', { source: 'ai' }), item('D:/d/Windows/y')]],
  ])('%s', (_, items) => {
    const staged = StagedItems.of(items);
    const got = queueFacts(staged, foldQueue(staged));
    const { outer, inner } = foldNested(items);
    const want = deletionFacts(outer, staged, inner);
    expect(got).toMatchObject({ count: want.count, total: want.total, system: want.system, assistantItems: want.assistantItems });
    expect(outer.map((i) => got.isAssistant(i.path))).toEqual(outer.map((i) => want.assistant.has(i.path)));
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
