// A scanned drive for the tree and deletion page tests: the scan reply, the
// children of its folders, and ways to reach its rows.
import { file, folder, scanResult, unopened } from '../../test-support/records';
import type { Answer } from '../../test-support/standin';
import type { TreeNode } from '../../src/shared/types';
import type { OpenPage } from './page';

const GiB = 1024 ** 3;

// Drive C: two folders to open, a system folder, files of several sizes.
export const children: Record<string, TreeNode[]> = {
  'C:/Users': [
    folder('C:/Users/ann', [], { childrenLoaded: false, hasChildren: true, totalSize: 3000, allocatedSize: 4096, fileCount: 2 }),
    file('C:/Users/notes.txt', 5120, { extension: 'txt', category: 'document', allocatedSize: 8192 }),
  ],
  'C:/Users/ann': [file('C:/Users/ann/a.jpg', 2000, { extension: 'jpg', category: 'image' }), file('C:/Users/ann/b.jpg', 1000, { extension: 'jpg', category: 'image' })],
  'C:/Windows': [file('C:/Windows/system.dll', 300, { extension: 'dll', category: 'system' })],
};

export const driveC = scanResult(
  folder('C:/', [
    unopened('C:/Users', { totalSize: 8120, allocatedSize: 12288, fileCount: 3, subfolderCount: 1 }),
    unopened('C:/Windows', { totalSize: 300, allocatedSize: 4096, fileCount: 1 }),
    file('C:/big.iso', 11 * GiB, { extension: 'iso', category: 'archive', allocatedSize: 11 * GiB, modified: 1_700_000_000_000 }),
    file('C:/a.txt', 5120, { extension: 'txt', category: 'document', allocatedSize: 8192, modified: 1_600_000_000_000 }),
    file('C:/b.log', 700, { extension: 'log', category: 'other', allocatedSize: 4096, modified: 1_650_000_000_000 }),
  ]),
  { driveUsed: 20 * GiB, driveFree: 5 * GiB },
);

export const driveD = scanResult(folder('D:/', [file('D:/old.zip', 4000, { extension: 'zip', category: 'archive' })]), {
  driveUsed: 10_000,
  driveFree: 5_000,
});

export const scanAnswers = (): Record<string, Answer> => ({
  scan_drive: ({ driveLetter }) => (driveLetter === 'D' ? driveD : driveC),
  get_folder_children: ({ path }) => children[String(path)] ?? [],
  prune_cache: [],
  save_snapshot: null,
});

export const row = (app: OpenPage, path: string) => app.page.locator(`[data-view=tree] [data-path="${path}"]`);

// The listed rows' paths, in order.
export const listed = (app: OpenPage) =>
  app.page.locator('[data-view=tree] [data-path]').evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.path));

export const selected = (app: OpenPage) =>
  app.page
    .locator('[data-view=tree] [data-path][aria-selected=true]')
    .evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.path));

export async function scan(app: OpenPage, letter = 'C') {
  await app.page.locator(`[data-letter=${letter}]`).click();
  await app.page.locator(`[data-view=tree] [data-path="${letter}:/"]`).waitFor();
}

export async function toggle(app: OpenPage, path: string) {
  await row(app, path).locator('.tree-toggle').click();
}
