import { describe, expect, it } from 'vitest';
import { file, folder, scanResult, unopened } from '../test-support/records';
import { deferred, fail, type Answer } from '../test-support/standin';
import type { DeleteResult, DuplicateGroup, DuplicateReport } from '../src/shared/types';
import { startAnswers } from './lib/answers';
import { usePageBrowser, type OpenPage } from './lib/page';

const browser = usePageBrowser();
const KiB = 1024;

const group = (size: number, ...paths: string[]): DuplicateGroup => ({
  size,
  wasted: size * (paths.length - 1),
  files: paths.map((p) => file(p, size, { category: 'image' })),
});
const reportOf = (...groups: DuplicateGroup[]): DuplicateReport => ({
  groups,
  totalWasted: groups.reduce((n, g) => n + g.wasted, 0),
  redundantFiles: groups.reduce((n, g) => n + g.files.length - 1, 0),
  truncated: false,
});

// Three copies of a photo and two of a clip on drive C.
const photos = group(200 * KiB, 'C:/a/photo.jpg', 'C:/b/photo.jpg', 'C:/c/photo.jpg');
const clips = group(50 * KiB, 'C:/a/clip.mp4', 'C:/b/clip.mp4');
const report = reportOf(photos, clips);
const drive = scanResult(
  folder('C:/', [
    folder('C:/a', [file('C:/a/photo.jpg', 200 * KiB), file('C:/a/clip.mp4', 50 * KiB)]),
    folder('C:/b', [file('C:/b/photo.jpg', 200 * KiB), file('C:/b/clip.mp4', 50 * KiB)]),
    folder('C:/c', [file('C:/c/photo.jpg', 200 * KiB)]),
  ]),
);

const deleted = ({ paths }: Record<string, unknown>): DeleteResult => ({
  outcomes: (paths as string[]).map((path) => ({ path, success: true, error: null })),
  totalFreed: 0,
});

async function openDuplicates(answers: Record<string, Answer> = {}): Promise<OpenPage> {
  const app = await browser.open({ ...startAnswers(), scan_drive: drive, find_duplicates: report, prune_cache: [], ...answers });
  await app.page.locator('[data-letter=C]').click();
  await showTab(app);
  return app;
}

// The panel starts on its first tab whenever it comes on screen.
async function showTab(app: OpenPage) {
  await app.page.locator('[data-view=heatmap-panel] [data-tab=duplicates]').click();
  await view(app).waitFor();
}

const view = (app: OpenPage) => app.page.locator('[data-view=duplicates]');
const searchButton = (app: OpenPage) => view(app).locator('[data-part=search]');
const row = (app: OpenPage, path: string) => view(app).locator(`[data-path="${path}"]`);
const summary = (app: OpenPage) => view(app).locator('[data-part=summary]');
const queued = (app: OpenPage) =>
  app.page.locator('[data-view=deletion-queue] [data-part=queue-items] li').evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.path));

// One more search, answered and drawn; its arguments.
async function search(app: OpenPage) {
  const before = app.bridge.sent('find_duplicates').length;
  await searchButton(app).click();
  await expect.poll(() => app.bridge.sent('find_duplicates').length).toBe(before + 1);
  await view(app).locator('[data-part=groups]').waitFor();
  await app.settle();
  return app.bridge.sent('find_duplicates').at(-1)!.args;
}

describe('the duplicates view', () => {
  it('sends the search with the chosen minimum size and system setting', async () => {
    const app = await openDuplicates();
    expect(await view(app).innerText()).toContain('Find duplicate files to reclaim space.');
    expect(await searchButton(app).innerText()).toBe('Find duplicates');
    const size = view(app).getByLabel('Minimum size');
    expect(await size.locator('option').allInnerTexts()).toEqual(['All sizes', '≥ 1 MB', '≥ 10 MB', '≥ 100 MB']);
    for (const [label, minSize] of [
      ['≥ 1 MB', 1_048_576],
      ['All sizes', 0],
      ['≥ 10 MB', 10_485_760],
      ['≥ 100 MB', 104_857_600],
    ] as const) {
      await size.selectOption({ label });
      expect(await search(app)).toEqual({ driveLetter: 'C', minSize, limitGroups: 500, includeSystem: false });
    }
    const system = view(app).getByLabel('Include system and program folders');
    await system.check();
    expect(await view(app).locator('[data-part=note]').innerText()).toMatch(/^Including system and program folders\./);
    expect(await search(app)).toMatchObject({ minSize: 104_857_600, includeSystem: true });
    expect(await searchButton(app).innerText()).toBe('Rescan');
  });

  it('shows the search screen while hashing, then the groups; a failure replaces them with its text', async () => {
    const answer = deferred();
    const app = await openDuplicates({ find_duplicates: () => answer.promise });
    await searchButton(app).click();
    await view(app).getByText('Hashing files across the drive…').waitFor();
    expect(await searchButton(app).isDisabled()).toBe(true);
    answer.resolve(report);
    await view(app).locator('[data-part=groups]').waitFor();
    expect(await summary(app).innerText()).toMatch(/^2 groups · 450\.0 KB reclaimable · 3 redundant files\n/);
    expect(await view(app).locator('[data-part=group]').allInnerTexts()).toEqual([
      '200.0 KB each · 3 copies · 400.0 KB reclaimable\nphoto.jpg\nC:\\a\\photo.jpg\nphoto.jpg\nC:\\b\\photo.jpg\nphoto.jpg\nC:\\c\\photo.jpg',
      '50.0 KB each · 2 copies · 50.0 KB reclaimable\nclip.mp4\nC:\\a\\clip.mp4\nclip.mp4\nC:\\b\\clip.mp4',
    ]);
    expect(await row(app, 'C:/a/photo.jpg').getByRole('button').getAttribute('title')).toBe(
      '\u2068C:\\a\\photo.jpg\u2069. Ctrl+click to select, double-click to open in Explorer',
    );

    app.bridge.on('find_duplicates', fail('No scan cached for drive C:'));
    await searchButton(app).click();
    await view(app).getByRole('alert').waitFor();
    expect(await view(app).getByRole('alert').innerText()).toBe('Couldn’t find duplicates: No scan cached for drive C:');
  });

  it('staging every copy of a group keeps its last one, and says so', async () => {
    const app = await openDuplicates();
    await search(app);
    await summary(app).getByRole('button', { name: 'Select Duplicates' }).click();
    for (const path of photos.files.map((f) => f.path)) await row(app, path).getByRole('checkbox').check();
    const stage = summary(app).getByRole('button', { name: /^Stage 3/ });
    expect(await stage.innerText()).toBe('Stage 3 (frees 600.0 KB)');
    await stage.click();
    expect(await queued(app)).toEqual(['C:/a/photo.jpg', 'C:/b/photo.jpg']);
    expect(await summary(app).locator('[data-part=message]').innerText()).toBe('Staged 2. Kept 1 file so every group still has one copy.');
    expect(await view(app).locator('[data-part=staged]').count()).toBe(2);
    expect(await row(app, 'C:/c/photo.jpg').locator('[data-part=staged]').count()).toBe(0);
    // Ticks are gone, selection mode stays.
    expect(await summary(app).getByRole('button', { name: 'Stage 0 (frees 0 B)' }).isDisabled()).toBe(true);

    // The last copy of a group whose other copy is queued stays off the queue.
    await row(app, 'C:/a/clip.mp4').getByRole('button').click({ modifiers: ['Control'] });
    await summary(app).getByRole('button', { name: /^Stage 1/ }).click();
    await row(app, 'C:/b/clip.mp4').getByRole('button').click({ button: 'right' });
    const menu = app.page.locator('[data-view=duplicate-menu]');
    expect(await menu.getByRole('menuitem').allInnerTexts()).toEqual(['Stage for deletion', 'Select', 'Open file in its folder']);
    await menu.getByRole('menuitem', { name: 'Stage for deletion' }).click();
    expect(await queued(app)).toEqual(['C:/a/photo.jpg', 'C:/b/photo.jpg', 'C:/a/clip.mp4']);
    expect(await summary(app).locator('[data-part=message]').innerText()).toBe('Staged 0. Kept 1 file so every group still has one copy.');
  });

  it('the menu of a ticked copy stages the ticked ones; Ctrl+click ticks; a click reveals; a double-click shows the file', async () => {
    const app = await openDuplicates({ open_in_explorer: null });
    await search(app);
    await row(app, 'C:/a/photo.jpg').getByRole('button').click({ modifiers: ['Control'] });
    await row(app, 'C:/b/photo.jpg').getByRole('button').click({ modifiers: ['Control'] });
    expect(await row(app, 'C:/b/photo.jpg').getAttribute('aria-selected')).toBe('true');
    await row(app, 'C:/b/photo.jpg').getByRole('button').click({ button: 'right' });
    const menu = app.page.locator('[data-view=duplicate-menu]');
    expect(await menu.getByRole('menuitem').first().innerText()).toBe('Stage 2 selected for deletion');
    expect(await menu.getByRole('menuitem').first().evaluate((e) => e === document.activeElement)).toBe(true);
    await app.page.keyboard.press('Escape');
    expect(await menu.count()).toBe(0);
    await row(app, 'C:/c/photo.jpg').getByRole('button').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Select' }).click();
    expect(await row(app, 'C:/c/photo.jpg').getAttribute('aria-selected')).toBe('true');
    await row(app, 'C:/b/photo.jpg').getByRole('button').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Stage 3 selected for deletion' }).click();
    expect(await queued(app)).toEqual(['C:/a/photo.jpg', 'C:/b/photo.jpg']);

    await row(app, 'C:/b/clip.mp4').getByRole('button').click();
    const selectedRows = app.page.locator('[data-view=tree] [aria-selected=true]');
    await expect.poll(() => selectedRows.evaluateAll((r) => r.map((e) => (e as HTMLElement).dataset.path))).toEqual(['C:/b/clip.mp4']);
    await row(app, 'C:/b/clip.mp4').getByRole('button').dblclick();
    await expect.poll(() => app.bridge.sent('open_in_explorer').map((c) => c.args)).toEqual([{ path: 'C:/b/clip.mp4' }]);
  });

  it('is marked out of date after a rescan or on another drive, and loses the files a deletion removed', async () => {
    const app = await openDuplicates({ delete_to_recycle_bin: deleted, scan_drive: ({ driveLetter }) => (driveLetter === 'D' ? scanResult(folder('D:/')) : drive) });
    await search(app);
    expect(await view(app).locator('[data-part=stale]').count()).toBe(0);

    await row(app, 'C:/a/photo.jpg').getByRole('button').click({ button: 'right' });
    await app.page.locator('[data-view=duplicate-menu]').getByRole('menuitem', { name: 'Stage for deletion' }).click();
    await app.page.getByRole('button', { name: 'Commit Deletions' }).click();
    await app.page.locator('[data-view=delete-confirm] [data-part=confirm]').click();
    await expect.poll(() => row(app, 'C:/a/photo.jpg').count()).toBe(0);
    expect(await summary(app).innerText()).toMatch(/^2 groups · 250\.0 KB reclaimable · 2 redundant filesStaged 1 for deletion/);
    // The report matched the tree before and still does.
    expect(await view(app).locator('[data-part=stale]').count()).toBe(0);

    const toolbar = app.page.locator('[data-view=toolbar]');
    await toolbar.getByRole('button', { name: 'Rescan' }).click();
    await showTab(app);
    await view(app).locator('[data-part=stale]').waitFor();
    expect(await view(app).locator('[data-part=stale]').innerText()).toBe('Out of date, rescan');
    expect(await searchButton(app).innerText()).toBe('Rescan');

    // Another drive keeps the report on screen, out of date.
    await toolbar.getByRole('button', { name: 'Drives' }).click();
    await app.page.locator('[data-letter=D]').click();
    await showTab(app);
    await view(app).locator('[data-part=stale]').waitFor();
    expect(await view(app).locator('[data-part=group]').count()).toBe(2);
  });

  it('a copy deleted from folders the tree never opened leaves the totals, the status bar and the legend', async () => {
    // C:/a is opened; the copies lie in C:/a/deep and C:/b, never opened.
    const big = group(300 * KiB, 'C:/a/deep/x.jpg', 'C:/b/x.jpg', 'C:/keep.jpg');
    const before = scanResult(
      folder('C:/', [
        unopened('C:/a', { totalSize: 300 * KiB + 10, allocatedSize: 300 * KiB + 10, fileCount: 2, subfolderCount: 1 }),
        unopened('C:/b', { totalSize: 300 * KiB, allocatedSize: 300 * KiB, fileCount: 1 }),
        file('C:/keep.jpg', 300 * KiB, { category: 'image' }),
      ]),
      { categoryTotals: [{ category: 'image', totalSize: 900 * KiB, allocatedSize: 900 * KiB, fileCount: 3 }, { category: 'other', totalSize: 10, allocatedSize: 10, fileCount: 1 }] },
    );
    const after = scanResult(
      folder('C:/', [
        unopened('C:/a', { totalSize: 10, allocatedSize: 10, fileCount: 1, subfolderCount: 1 }),
        unopened('C:/b', { totalSize: 0, allocatedSize: 0, fileCount: 0, hasChildren: false }),
        file('C:/keep.jpg', 300 * KiB, { category: 'image' }),
      ]),
      { categoryTotals: [{ category: 'image', totalSize: 300 * KiB, allocatedSize: 300 * KiB, fileCount: 1 }, { category: 'other', totalSize: 10, allocatedSize: 10, fileCount: 1 }] },
    );
    const app = await openDuplicates({
      scan_drive: before,
      find_duplicates: reportOf(big),
      delete_to_recycle_bin: deleted,
      get_folder_children: ({ path }) =>
        path === 'C:/a' ? [unopened('C:/a/deep', { totalSize: 300 * KiB, allocatedSize: 300 * KiB, fileCount: 1 }), file('C:/a/n.txt', 10)] : [],
      get_cached_scan: after,
      get_subtree: ({ path }) => (path === 'C:/a/deep' ? unopened('C:/a/deep', { totalSize: 0, allocatedSize: 0, fileCount: 0, hasChildren: false }) : fail('Folder not found')),
    });
    const tree = (path: string) => app.page.locator(`[data-view=tree] [data-path="${path}"]`);
    await tree('C:/a').locator('.tree-toggle').click();
    await tree('C:/a/deep').waitFor();
    await search(app);
    await view(app).getByRole('button', { name: 'Select Duplicates' }).click();
    for (const p of ['C:/a/deep/x.jpg', 'C:/b/x.jpg']) await row(app, p).getByRole('checkbox').click();
    await view(app).getByRole('button', { name: /^Stage 2/ }).click();
    await app.page.getByRole('button', { name: 'Commit Deletions' }).click();
    await app.page.locator('[data-view=delete-confirm] [data-part=confirm]').click();

    const status = app.page.locator('[data-view=status-bar] [data-part=left]');
    await expect.poll(() => status.innerText()).toMatch(/^2 files\n3 folders\n300\.0 KB scanned/);
    // One request for the summary and one for the opened folder's unopened child, not one per copy.
    // (The heat maps ask for subtrees of their own, deeper.)
    expect(app.bridge.names('get_cached_scan')).toEqual(['get_cached_scan']);
    expect(app.bridge.sent('get_subtree').filter((c) => c.args.maxDepth === 0).map((c) => c.args)).toEqual([{ driveLetter: 'C', path: 'C:/a/deep', maxDepth: 0 }]);
    const size = (path: string) => tree(path).locator('.tree-size').innerText();
    expect([await size('C:/'), await size('C:/a'), await size('C:/a/deep'), await size('C:/b')]).toEqual(['300.0 KB', '10 B', '0 B', '0 B']);
    await app.page.locator('[data-view=heatmap-panel] [data-tab=overview]').click();
    const legend = app.page.locator('[data-view=file-type-breakdown] [data-part=legend] [data-category=image]');
    expect(await legend.innerText()).toMatch(/300\.0 KB$/);
  });
});

describe('a large report', () => {
  // 120 groups of 11 copies: far more rows than a screen holds.
  const big = reportOf(
    ...Array.from({ length: 120 }, (_, g) =>
      group((200 - g) * KiB, ...Array.from({ length: 11 }, (_, c) => `C:/g${String(g).padStart(3, '0')}/copy${c}.jpg`)),
    ),
  );
  const copies = 120 * 11;
  const rowsIn = (app: OpenPage, selector = '[data-path]') => view(app).locator(`[data-part=groups] ${selector}`).count();

  // What the first commit after `act` drew, read in the page before any
  // frame follows it: its rows, its boxes, whether the rows fill the body's
  // view and every row in that view has its box, and the summary.
  async function firstCommit(app: OpenPage, act: () => Promise<void>) {
    await view(app).evaluate((v) => {
      const seen = new MutationObserver(() => {
        const groups = v.querySelector('[data-part=groups]');
        if (!groups) return;
        seen.disconnect();
        const body = v.querySelector('[data-part=body]')!.getBoundingClientRect();
        const rows = [...groups.querySelectorAll('[data-path]')];
        const shown = rows.filter((r) => {
          const box = r.getBoundingClientRect();
          return box.bottom > body.top && box.top < body.bottom;
        });
        (window as unknown as { drawn: unknown }).drawn = {
          rows: rows.length,
          boxes: groups.querySelectorAll('input[type=checkbox]').length,
          screenFilled: rows.at(-1)!.getBoundingClientRect().bottom >= body.bottom,
          boxesInView: shown.every((r) => r.querySelector('input[type=checkbox]')),
          summary: v.querySelector('[data-part=summary]')!.textContent,
        };
      });
      seen.observe(v, { childList: true, subtree: true, attributes: true });
      (window as unknown as { drawn: unknown }).drawn = undefined;
    });
    await act();
    const drawn = await app.page.waitForFunction(() => (window as unknown as { drawn?: unknown }).drawn);
    return (await drawn.jsonValue()) as { rows: number; boxes: number; screenFilled: boolean; boxesInView: boolean; summary: string };
  }

  it('comes with its first screen, draws every row after it, and a tick redraws only its own group', async () => {
    const answer = deferred();
    const app = await openDuplicates({ find_duplicates: () => answer.promise });
    await searchButton(app).click();
    await view(app).getByText('Hashing files across the drive…').waitFor();
    const first = await firstCommit(app, async () => answer.resolve(big));
    expect(first).toMatchObject({ screenFilled: true, summary: expect.stringMatching(/^120 groups · .* · 1,200 redundant files/) });
    expect(first.rows).toBeLessThan(copies / 4);
    await expect.poll(() => rowsIn(app)).toBe(copies);

    // The boxes in view come first, then those of every row.
    const boxed = await firstCommit(app, () => summary(app).getByRole('button', { name: 'Select Duplicates' }).click());
    expect(boxed).toMatchObject({ boxesInView: true, summary: expect.stringMatching(/Stage 0 \(frees 0 B\)/) });
    expect(boxed.boxes).toBeLessThan(copies / 4);
    await expect.poll(() => rowsIn(app, 'input[type=checkbox]')).toBe(copies);
    for (const g of [3, 60, 119]) await row(app, `C:/g${String(g).padStart(3, '0')}/copy0.jpg`).getByRole('checkbox').check();

    // One more tick changes its own group's rows and nothing of the others.
    const target = 'C:/g061/copy4.jpg';
    await row(app, target).scrollIntoViewIfNeeded();
    await app.settle();
    await view(app).locator('[data-part=groups]').evaluate((groups) => {
      const touched = new Set<Element>();
      new MutationObserver((changes) => {
        for (const change of changes) {
          const node = change.target instanceof Element ? change.target : change.target.parentElement!;
          touched.add(node.closest('[data-part=group]') ?? groups);
        }
        (window as unknown as { touched: string[] }).touched = [...touched].map((g) => g.querySelector('[data-path]')?.getAttribute('data-path') ?? 'outside');
      }).observe(groups, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await row(app, target).getByRole('checkbox').check();
    expect(await summary(app).getByRole('button', { name: /^Stage 4 / }).count()).toBe(1);
    await app.settle();
    expect(await app.page.evaluate(() => (window as unknown as { touched: string[] }).touched)).toEqual(['C:/g061/copy0.jpg']);
    expect(await row(app, target).getAttribute('aria-selected')).toBe('true');
  });

  it.each([
    [true, 'The groups shown were cleared. Rescan to find the next ones.', 1],
    [false, 'No duplicates found for that minimum size.', 0],
  ])('of top groups only (%s) emptied by a clean-up says so', async (truncated, text, stale) => {
    const app = await openDuplicates({ find_duplicates: { ...reportOf(clips), truncated }, delete_to_recycle_bin: deleted });
    await search(app);
    await row(app, 'C:/a/clip.mp4').getByRole('button').click({ button: 'right' });
    await app.page.locator('[data-view=duplicate-menu]').getByRole('menuitem', { name: 'Stage for deletion' }).click();
    await app.page.getByRole('button', { name: 'Commit Deletions' }).click();
    await app.page.locator('[data-view=delete-confirm] [data-part=confirm]').click();
    await view(app).getByText(text).waitFor();
    expect(await view(app).locator('[data-part=body]').innerText()).toBe(text);
    expect(await view(app).locator('[data-part=stale]').count()).toBe(stale);
    if (stale) expect(await view(app).locator('[data-part=stale]').innerText()).toBe('Out of date, rescan');
  });
});
