import { describe, expect, it } from 'vitest';
import { file as makeFile, folder as makeFolder } from '../../../test-support/records';
import type { FileNode, FolderNode } from '../types';
import { categorySize, fileSize, folderSize, nodeSize, onlineOnlyState, onlineOnlyText } from './sizes';

const file = (over: Partial<FileNode> = {}) => makeFile('C:/a', 100, { allocatedSize: 4096, ...over });
const folder = (over: Partial<FolderNode> = {}) =>
  makeFolder('C:/d', [], { totalSize: 1000, fileCount: 2, allocatedSize: 8192, childrenLoaded: false, ...over });

describe('sizes by mode', () => {
  it('picks the logical size or the size on disk', () => {
    expect([fileSize(file(), 'logical'), fileSize(file(), 'disk')]).toEqual([100, 4096]);
    expect([folderSize(folder(), 'logical'), folderSize(folder(), 'disk')]).toEqual([1000, 8192]);
    expect([nodeSize(folder(), 'disk'), nodeSize(file(), 'logical')]).toEqual([8192, 100]);
    const total = { category: 'video' as const, totalSize: 5, fileCount: 1, allocatedSize: 7 };
    expect([categorySize(total, 'logical'), categorySize(total, 'disk')]).toEqual([5, 7]);
  });

  it('counts an online-only file with its full size, or with none on disk', () => {
    const cloud = file({ cloudOnly: true, allocatedSize: 0 });
    expect([fileSize(cloud, 'logical'), fileSize(cloud, 'disk')]).toEqual([100, 0]);
  });
});

describe('online-only state', () => {
  it.each([
    ['a local file', file(), null],
    ['an online-only file', file({ cloudOnly: true }), 'all'],
    ['a folder without online-only files', folder(), null],
    ['an empty folder', folder({ totalSize: 0, cloudOnlySize: 0 }), null],
    ['a folder with some', folder({ cloudOnlySize: 10 }), 'some'],
    ['a folder with all', folder({ cloudOnlySize: 1000 }), 'all'],
  ])('%s', (_, node, state) => {
    expect(onlineOnlyState(node)).toBe(state);
  });

  it('says so in words', () => {
    expect(onlineOnlyText('all')).toBe('Online-only: not using space on this PC');
    expect(onlineOnlyText('some')).toBe('Contains online-only files that are not using space on this PC');
  });
});
