import { describe, expect, it } from 'vitest';
import { file, folder, scanResult } from '../test-support/records';
import type { DeleteResult } from '../src/shared/types';
import { buildHeatmapHierarchy, layoutFiles } from '../src/shared/geometry/layout';
import { startAnswers } from './lib/answers';
import { filesCanvas, subtreeOf } from './lib/heatmaps';
import { usePageBrowser, type OpenPage } from './lib/page';
import { row, scan } from './lib/tree';

// An executable whose right-to-left override makes it read "rtlexe.png".
const exe = 'C:/rtl\u202egnp.exe';
const shown = 'rtl⟨U+202E⟩gnp.exe';
const tree = folder('C:/', [
  file(exe, 60_000, { extension: 'exe', category: 'application' }),
  folder('C:/x\u2067y', [file('C:/x\u2067y/a.txt', 20_000, { extension: 'txt', category: 'document' })]),
]);

const browser = usePageBrowser();
const open = () =>
  browser.open({
    ...startAnswers(),
    scan_drive: scanResult(subtreeOf('C:/', 1, tree)),
    get_folder_children: ({ path }) => subtreeOf(String(path), 1, tree).children,
    get_subtree: ({ path, maxDepth }) => subtreeOf(String(path), Number(maxDepth), tree),
    get_saved_duplicates: null,
    copy_to_clipboard: null,
    prune_cache: [],
    delete_to_recycle_bin: ({ paths }): DeleteResult => ({
      outcomes: (paths as string[]).map((path) => ({ path, success: true, error: null })),
      totalFreed: 0,
    }),
  });

const isolated = (app: OpenPage, selector: string) =>
  app.page.locator(selector).evaluateAll((es) => es.map((e) => getComputedStyle(e).unicodeBidi));
const controls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;
// Every text and native tooltip of the page, none of which may hold a raw control.
const everythingShown = (app: OpenPage) =>
  app.page.evaluate(() => [document.body.innerText, ...[...document.querySelectorAll('[title]')].map((e) => e.getAttribute('title')!)]);

describe('names holding bidirectional controls', () => {
  it('show each control as a mark, each name in its own isolate, while commands get the name as it is', async () => {
    const app = await open();
    await scan(app);

    // The tree row: the mark in the name and its tooltip, the real type and icon.
    const label = row(app, exe).locator('.tree-label');
    expect(await label.innerText()).toBe(shown);
    expect(await label.getAttribute('title')).toBe(`C:/${shown}`);
    expect(await isolated(app, `[data-view=tree] [data-path="${exe}"] .tree-label`)).toEqual(['isolate']);
    expect(await row(app, exe).locator('.tree-type').innerText()).toBe('EXE');
    expect(await row(app, exe).locator('.tree-icon-application').count()).toBe(1);
    expect(await row(app, 'C:/x\u2067y').locator('.tree-label').innerText()).toBe('x⟨U+2067⟩y');

    // The files heat map's own tooltip.
    await app.page.locator('[data-view=files-heatmap] [data-part=heatmap-area][data-state=tiles]').waitFor();
    const box = (await filesCanvas(app).boundingBox())!;
    const tile = layoutFiles(buildHeatmapHierarchy(subtreeOf('C:/', 4, tree), 4, new Set(), 'logical'), Math.round(box.width), Math.round(box.height)).find(
      (t) => t.node.path === exe,
    )!;
    await app.page.mouse.move(box.x + (tile.x0 + tile.x1) / 2, box.y + (tile.y0 + tile.y1) / 2);
    const tooltip = app.page.locator('[data-part=heatmap-tooltip]');
    await expect.poll(() => tooltip.innerText()).toBe(
      `${shown}\n58.6 KB\nC:\\${shown}\nDouble-click to open in Explorer · right-click to hide`,
    );
    expect(await isolated(app, '[data-part=heatmap-tooltip] bdi')).toEqual(['isolate', 'isolate']);

    // Copying the path copies the name itself.
    await row(app, exe).click({ button: 'right' });
    await app.page.getByRole('menuitem', { name: 'Copy path' }).click();
    expect(app.bridge.sent('copy_to_clipboard').map((c) => c.args)).toEqual([{ text: 'C:\\rtl\u202egnp.exe' }]);

    // The queue row; the assistant's mirror keeps the name.
    await row(app, exe).click();
    await app.page.getByRole('button', { name: 'Stage for Deletion (1)' }).click();
    const queue = app.page.locator('[data-view=deletion-queue]');
    expect(await queue.locator('[data-part=queue-items] li').allInnerTexts()).toEqual([`${shown}\nC:\\${shown}\n58.6 KB`]);
    expect(await isolated(app, '[data-view=deletion-queue] [data-part=queue-items] bdi')).toEqual(['isolate', 'isolate']);
    expect(app.bridge.sent('mcp_sync_queue').at(-1)!.args.items).toEqual([
      { path: exe, name: 'rtl\u202egnp.exe', size: 60_000, isFolder: false, source: 'user' },
    ]);

    // The dialog asks about the name as shown and deletes the path as it is.
    await queue.getByRole('button', { name: 'Commit Deletions' }).click();
    const dialog = app.page.locator('[data-view=delete-confirm]');
    expect(await dialog.locator('[data-part=question]').innerText()).toBe(`Delete ${shown}?`);
    expect(await isolated(app, '[data-view=delete-confirm] [data-part=question] bdi')).toEqual(['isolate']);
    expect(await dialog.locator('[data-part=items] li').getAttribute('title')).toBe(`C:/${shown}`);
    for (const text of await everythingShown(app)) expect(text).not.toMatch(controls);

    await dialog.locator('[data-part=confirm]').click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(app.bridge.sent('delete_to_recycle_bin').map((c) => c.args.paths)).toEqual([[exe]]);
    expect(app.bridge.sent('prune_cache').map((c) => c.args.paths)).toEqual([[exe]]);
    expect(app.errors).toEqual([]);
  });
});
