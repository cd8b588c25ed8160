import { describe, expect, it } from 'vitest';
import { deferred, fail } from '../test-support/standin';
import { startAnswers } from './lib/answers';
import { filesArea, heatmapAnswers, panel, showResult, subtreeOf, tab, tileCentre } from './lib/heatmaps';
import { usePageBrowser, type OpenPage } from './lib/page';

const browser = usePageBrowser();
const open = (answers = {}, storage?: Record<string, string>) =>
  browser.open({ ...startAnswers(), ...heatmapAnswers(), ...answers }, { storage });

const subtreeCalls = (app: OpenPage) => app.bridge.sent('get_subtree').map((c) => `${c.args.path}|${c.args.maxDepth}`);
const treeRow = (app: OpenPage, path: string) => app.page.locator(`[data-view=tree] [data-path="${path}"]`);
const crumbs = (app: OpenPage) =>
  panel(app).locator('[data-part=breadcrumb] button').evaluateAll((bs) => bs.map((b) => (b as HTMLElement).innerText));

describe('the heat-map panel', () => {
  it('shows each tab’s view, starting on Overview whenever it is shown', async () => {
    const app = await open();
    await showResult(app);
    const views: [string, string[]][] = [
      ['Overview', ['files-heatmap', 'file-type-breakdown']],
      ['Overview Heat Map', ['overview-heatmap']],
      ['Files Heat Map', ['files-heatmap']],
      ['File Types', ['file-types']],
      ['Largest Files', ['largest-files']],
      ['Duplicates', ['duplicates']],
    ];
    const shown = () =>
      panel(app)
        .locator('[role=tabpanel] [data-view]')
        .evaluateAll((es) => es.map((e) => (e as HTMLElement).dataset.view));
    for (const [label, want] of views) {
      await tab(app, label).click();
      expect(await tab(app, label).getAttribute('aria-selected')).toBe('true');
      await expect.poll(shown).toEqual(want);
    }
    await expect.poll(() => app.page.locator('[data-view=largest-files]').count()).toBe(0);

    const toggle = app.page.locator('[data-part=heatmap-toggle]');
    expect(await toggle.innerText()).toBe('Hide Heat Maps');
    await toggle.click();
    expect(await panel(app).count()).toBe(0);
    expect(await toggle.innerText()).toBe('Show Heat Maps');
    expect(await toggle.getAttribute('title')).toBe('Show the heat-map panel');
    expect(await app.storage('quillvane.heatmapVisible')).toBe('false');
    const body = (await app.page.locator('[data-view=result]').boundingBox())!.width;
    expect((await app.page.locator('[data-view=tree]').boundingBox())!.width).toBeGreaterThan(body - 2);

    const again = await app.restart();
    await again.page.locator('[data-letter=C]').click();
    await again.page.locator('[data-view=tree]').waitFor();
    expect(await panel(again).count()).toBe(0);
    await again.page.locator('[data-part=heatmap-toggle]').click();
    expect(await tab(again, 'Overview').getAttribute('aria-selected')).toBe('true');
    expect(app.errors).toEqual([]);
  });

  it('asks for each folder and depth once, shared by both files heat maps while the reply is awaited', async () => {
    const gate = deferred();
    const app = await open({
      delete_to_recycle_bin: ({ paths }: Record<string, unknown>) => ({
        outcomes: (paths as string[]).map((path) => ({ path, success: true, error: null })),
        totalFreed: 7000,
      }),
      get_subtree: async ({ path, maxDepth }: Record<string, unknown>) => {
        await gate.promise;
        return subtreeOf(String(path), Number(maxDepth));
      },
    });
    await showResult(app);
    await expect.poll(() => filesArea(app).getAttribute('data-state')).toBe('loading');
    await expect(panel(app).getByText('Building heat map…').isVisible()).resolves.toBe(true);
    await tab(app, 'Files Heat Map').click();
    await tab(app, 'Overview').click();
    await tab(app, 'Files Heat Map').click();
    gate.resolve(undefined);
    await expect.poll(() => filesArea(app).getAttribute('data-state')).toBe('tiles');
    await tab(app, 'Overview Heat Map').click();
    await panel(app).locator('[data-view=overview-heatmap] [data-path="C:/big.iso"]').waitFor();
    await tab(app, 'Overview').click();
    await expect.poll(() => filesArea(app).getAttribute('data-state')).toBe('tiles');
    await tab(app, 'Overview Heat Map').click();
    expect(subtreeCalls(app)).toEqual(['C:/|4', 'C:/|1']);
    expect(app.bridge.sent('get_subtree')[0]!.args).toEqual({ driveLetter: 'C', path: 'C:/', maxDepth: 4 });

    // A deletion makes a new tree: both replies are carried over to it
    // without the item, and nothing is asked again.
    const deletedTile = panel(app).locator('[data-view=overview-heatmap] [data-path="C:/b.log"]');
    expect(await deletedTile.count()).toBe(1);
    await treeRow(app, 'C:/b.log').click();
    await app.page.keyboard.press('Delete');
    await app.page.locator('[data-view=delete-confirm] [data-part=confirm]').click();
    await expect.poll(() => deletedTile.count()).toBe(0);
    await panel(app).locator('[data-view=overview-heatmap] [data-path="C:/big.iso"]').waitFor();
    await tab(app, 'Files Heat Map').click();
    await expect.poll(() => filesArea(app).getAttribute('data-state')).toBe('tiles');
    expect(subtreeCalls(app)).toEqual(['C:/|4', 'C:/|1']);
    expect(app.errors).toEqual([]);
  }, 60_000);

  it('a heat map asked for while a prune is pending goes out only after it answered', async () => {
    const prune = deferred();
    const app = await open({
      delete_to_recycle_bin: ({ paths }: Record<string, unknown>) => ({
        outcomes: (paths as string[]).map((path) => ({ path, success: true, error: null })),
        totalFreed: 7000,
      }),
      prune_cache: () => prune.promise,
    });
    await showResult(app);
    await expect.poll(() => filesArea(app).getAttribute('data-state')).toBe('tiles');
    await treeRow(app, 'C:/b.log').click();
    await app.page.keyboard.press('Delete');
    await app.page.locator('[data-view=delete-confirm] [data-part=confirm]').click();
    await expect.poll(() => app.bridge.names('prune_cache')).toEqual(['prune_cache']);
    // The root's map is carried over; a folder not asked for before waits.
    await treeRow(app, 'C:/Users').click();
    await app.settle();
    expect(subtreeCalls(app)).toEqual(['C:/|4']);
    prune.resolve([]);
    await expect.poll(() => subtreeCalls(app)).toEqual(['C:/|4', 'C:/Users|4']);
    expect(app.bridge.names('get_subtree', 'prune_cache')).toEqual(['get_subtree', 'prune_cache', 'get_subtree']);
    expect(app.errors).toEqual([]);
  });

  it('says why a heat map could not load and asks again on a click; a deleted shown folder falls back to the root', async () => {
    let failing = true;
    const deleted = new Set<string>();
    const app = await open({
      delete_to_recycle_bin: ({ paths }: Record<string, unknown>) => {
        for (const p of paths as string[]) deleted.add(p);
        return { outcomes: (paths as string[]).map((path) => ({ path, success: true, error: null })), totalFreed: 8120 };
      },
      get_subtree: ({ path, maxDepth }: Record<string, unknown>) => {
        if (failing) return fail('cache lock poisoned');
        if (deleted.has(String(path))) return fail(`Folder not found: ${String(path)}`);
        return subtreeOf(String(path), Number(maxDepth));
      },
    });
    await showResult(app);
    const error = filesArea(app).locator('[data-part=heatmap-error]');
    await expect.poll(() => error.innerText()).toBe('Could not load the heat map: cache lock poisoned');
    expect(await filesArea(app).getAttribute('data-state')).toBe('error');
    expect(await panel(app).getByText('Nothing to visualise here.').count()).toBe(0);
    await tab(app, 'Overview Heat Map').click();
    await expect
      .poll(() => panel(app).locator('[data-view=overview-heatmap] [data-part=heatmap-error]').innerText())
      .toBe('Could not load the heat map: cache lock poisoned');
    await tab(app, 'Overview').click();
    await error.waitFor();
    failing = false;
    await error.getByRole('button').click();
    await expect.poll(() => filesArea(app).getAttribute('data-state')).toBe('tiles');
    expect(subtreeCalls(app).at(-1)).toBe('C:/|4');
    const { tiles } = await tileCentre(app, 'C:/', 'C:/big.iso');

    // The shown folder deleted: the root is shown again, from its reply
    // carried over without the folder, never the error.
    await treeRow(app, 'C:/Users').click();
    await expect.poll(() => subtreeCalls(app).at(-1)).toBe('C:/Users|4');
    await expect.poll(() => filesArea(app).getAttribute('data-state')).toBe('tiles');
    await app.page.keyboard.press('Delete');
    await app.page.locator('[data-view=delete-confirm] [data-part=confirm]').click();
    await expect.poll(() => deleted.has('C:/Users')).toBe(true);
    await expect.poll(() => crumbs(app)).toEqual(['C:']);
    const left = tiles.filter((t) => !t.node.path.startsWith('C:/Users/')).length;
    await expect.poll(() => filesArea(app).getAttribute('data-tiles')).toBe(String(left));
    expect(await filesArea(app).getAttribute('data-state')).toBe('tiles');
    expect(await error.count()).toBe(0);
    expect(subtreeCalls(app).filter((c) => c === 'C:/Users|4')).toHaveLength(1);
    expect(subtreeCalls(app).at(-1)).toBe('C:/Users|4');
    expect(app.errors).toEqual([]);
  });

  it('reveals a tile’s item in the tree, and the breadcrumb leads back', async () => {
    const app = await open();
    await showResult(app);
    const { x, y } = await tileCentre(app, 'C:/', 'C:/Users/ann/a.jpg');
    await app.page.mouse.move(x, y);
    const tooltip = app.page.locator('[data-part=heatmap-tooltip]');
    // One tooltip: the hint is its last line, and no tile carries a native title.
    await expect
      .poll(() => tooltip.innerText())
      .toBe('a.jpg\n2.0 KB\nC:\\Users\\ann\\a.jpg\nDouble-click to open in Explorer · right-click to hide');
    expect(await app.page.locator('[data-view=files-heatmap] [data-part=heatmap-area] [title]').count()).toBe(0);
    await expect.poll(() => panel(app).locator('[data-part=tile-outlines]').getAttribute('data-outlined')).toBe('["C:/Users/ann/a.jpg"]');
    // Another tile: the same box shows its item, beside the pointer wherever it moves in it.
    const other = await tileCentre(app, 'C:/', 'C:/a.txt');
    await app.page.mouse.move(other.x, other.y);
    await expect.poll(() => tooltip.innerText()).toBe('a.txt\n19.5 KB\nC:\\a.txt\nDouble-click to open in Explorer · right-click to hide');
    await expect.poll(() => panel(app).locator('[data-part=tile-outlines]').getAttribute('data-outlined')).toBe('["C:/a.txt"]');
    await app.page.mouse.move(other.x + 1, other.y + 1);
    const right = (app.page.viewportSize()?.width ?? 0) - 320;
    await expect.poll(async () => (await tooltip.boundingBox())?.x).toBe(Math.min(other.x + 13, right));
    await app.page.mouse.move(x, y);
    await expect.poll(() => tooltip.innerText()).toBe('a.jpg\n2.0 KB\nC:\\Users\\ann\\a.jpg\nDouble-click to open in Explorer · right-click to hide');
    // Off the map: the tooltip and the hovered tile's outline go.
    await app.page.mouse.move(1, 1);
    await expect.poll(() => tooltip.isVisible()).toBe(false);
    await expect.poll(() => panel(app).locator('[data-part=tile-outlines]').getAttribute('data-outlined')).toBe('[]');
    await app.page.mouse.move(x, y);
    await expect.poll(() => tooltip.isVisible()).toBe(true);

    await app.page.mouse.dblclick(x, y);
    await treeRow(app, 'C:/Users/ann/a.jpg').waitFor();
    expect(await treeRow(app, 'C:/Users/ann/a.jpg').getAttribute('aria-selected')).toBe('true');
    await expect.poll(() => crumbs(app)).toEqual(['C:', 'Users', 'ann']);
    await expect.poll(() => app.bridge.sent('open_in_explorer').map((c) => c.args)).toEqual([{ path: 'C:/Users/ann/a.jpg' }]);

    // The shown folder's own tiles; the root crumb goes back.
    const inner = await tileCentre(app, 'C:/Users/ann', 'C:/Users/ann/b.jpg');
    expect(inner.tiles.map((t) => t.node.name)).toEqual(['a.jpg', 'b.jpg']);
    await panel(app).locator('[data-part=breadcrumb] button').first().click();
    await expect.poll(() => crumbs(app)).toEqual(['C:']);
    expect(await treeRow(app, 'C:/').getAttribute('aria-selected')).toBe('true');

    // An overview tile of a file directly in the root keeps the root shown.
    await tab(app, 'Overview Heat Map').click();
    const tile = panel(app).locator('[data-view=overview-heatmap] [data-path="C:/big.iso"]');
    expect(await tile.getAttribute('title')).toBe('\u2068big.iso\u2069 · 58.6 KB: double-click to open in Explorer · right-click to hide');
    await tile.click();
    expect(await treeRow(app, 'C:/big.iso').getAttribute('aria-selected')).toBe('true');
    await expect.poll(() => crumbs(app)).toEqual(['C:']);
    await panel(app).locator('[data-view=overview-heatmap] [data-path="C:/Users"]').click();
    await expect.poll(() => crumbs(app)).toEqual(['C:', 'Users']);
    await treeRow(app, 'C:/Users/ann').waitFor();
    expect(app.errors).toEqual([]);
  });

  it('hides paths and categories, and they stay hidden after a reload', async () => {
    const app = await open();
    await showResult(app);
    const { x, y, tiles } = await tileCentre(app, 'C:/', 'C:/Users/ann/a.jpg');
    await app.page.mouse.click(x, y, { button: 'right' });
    const menu = app.page.locator('[data-part=hide-menu]');
    expect(await menu.innerText()).toBe('Hide “a.jpg”');
    await menu.getByRole('menuitem').click();
    expect(await menu.count()).toBe(0);
    await expect.poll(() => filesArea(app).getAttribute('data-tiles')).toBe(String(tiles.length - 1));
    expect(await app.storage('quillvane.hiddenPaths')).toBe('["C:/Users/ann/a.jpg"]');

    const legend = panel(app).locator('[data-view=file-type-breakdown] [data-part=legend] button');
    expect(await legend.evaluateAll((bs) => bs.map((b) => (b as HTMLElement).dataset.category))).toEqual([
      'image',
      'document',
      'archive',
      'system',
      'other',
    ]);
    await legend.filter({ hasText: 'Images' }).click({ button: 'right' });
    expect(await menu.innerText()).toBe('Hide “Images”');
    await app.page.keyboard.press('Escape');
    expect(await menu.count()).toBe(0);
    await legend.filter({ hasText: 'Images' }).click({ button: 'right' });
    await menu.getByRole('menuitem').click();
    expect(await app.storage('quillvane.hiddenFileTypes')).toBe('["image"]');

    const again = await app.restart();
    await showResult(again);
    const chips = panel(again).locator('[data-part=hidden-paths] button');
    expect(await chips.innerText()).toBe('a.jpg');
    expect(await chips.getAttribute('title')).toBe('\u2068C:\\Users\\ann\\a.jpg\u2069: click to show');
    await expect.poll(() => filesArea(again).getAttribute('data-tiles')).toBe(String(tiles.length - 1));
    const pills = panel(again).locator('[data-view=file-type-breakdown] [data-part=hidden-types] button');
    expect(await pills.innerText()).toBe('Images');
    expect(await panel(again).locator('[data-view=file-type-breakdown] [data-part=legend] [data-category=image]').count()).toBe(0);
    await tab(again, 'File Types').click();
    expect(await panel(again).locator('[data-view=file-types] [data-part=hidden-types] button').innerText()).toBe('Image');

    // Shown again from their chips.
    await tab(again, 'Overview').click();
    await chips.click();
    await pills.click();
    await expect.poll(() => filesArea(again).getAttribute('data-tiles')).toBe(String(tiles.length));
    expect(await again.storage('quillvane.hiddenPaths')).toBe('[]');
    expect(await again.storage('quillvane.hiddenFileTypes')).toBe('[]');
    expect(again.errors).toEqual([]);
  });

  it('filters the tree by a category of the donut’s legend', async () => {
    const app = await open();
    await showResult(app);
    const legend = panel(app).locator('[data-view=file-type-breakdown] [data-part=legend]');
    expect(await legend.locator('[data-category=archive]').innerText()).toBe('Archives\n63%\n58.6 KB');
    await legend.locator('[data-category=archive]').click();
    await expect.poll(() => app.page.locator('[data-view=tree] [data-path]').count()).toBe(2);
    expect(await legend.locator('[data-category=image]').getAttribute('class')).toContain('opacity-50');
    await panel(app).getByRole('button', { name: 'Clear filter' }).click();
    await expect.poll(() => app.page.locator('[data-view=tree] [data-path]').count()).toBe(6);
    await panel(app).locator('[data-part=donut] .recharts-pie-sector').first().click();
    await expect.poll(() => app.page.locator('[data-view=tree] [data-path]').count()).toBeLessThan(6);
  });

  it('lists largest files and a category’s files, sent again by size on disk when the mode changes', async () => {
    const app = await open();
    await showResult(app);
    await tab(app, 'Largest Files').click();
    const list = panel(app).locator('[data-view=largest-files]');
    await expect.poll(() => list.locator('[data-part=list-heading]').innerText()).toBe('7 files on this drive, largest first');
    expect(await list.locator('[data-path]').first().innerText()).toBe('1\nbig.iso\nC:\\big.iso\n58.6 KB');
    await app.page.getByRole('group', { name: 'Size' }).getByRole('button', { name: 'On disk' }).click();
    await expect.poll(() => list.locator('[data-path]').first().innerText()).toBe('1\nbig.iso\nC:\\big.iso\n60.0 KB');
    expect(app.bridge.sent('list_largest_files').map((c) => c.args)).toEqual([
      { driveLetter: 'C', limit: 1000, byAllocated: false },
      { driveLetter: 'C', limit: 1000, byAllocated: true },
    ]);

    await tab(app, 'File Types').click();
    const types = panel(app).locator('[data-view=file-types]');
    // By size on disk: archive first, and its files listed.
    await expect.poll(() => types.locator('[data-part=list-heading]').innerText()).toBe('1 Archive file (largest first)');
    expect(await types.locator('[data-category=archive]').getAttribute('aria-pressed')).toBe('true');
    await types.locator('[data-part=category-map] [data-category=document]').click();
    await expect.poll(() => types.locator('[data-part=list-heading]').innerText()).toBe('2 Document files (largest first)');
    await app.page.getByRole('group', { name: 'Size' }).getByRole('button', { name: 'Logical' }).click();
    await expect.poll(() => app.bridge.sent('list_category_files').length).toBe(3);
    expect(app.bridge.sent('list_category_files').map((c) => c.args)).toEqual([
      { driveLetter: 'C', category: 'archive', limit: 1000, byAllocated: true },
      { driveLetter: 'C', category: 'document', limit: 1000, byAllocated: true },
      { driveLetter: 'C', category: 'document', limit: 1000, byAllocated: false },
    ]);

    // Hiding the chosen category moves the choice to the largest visible one.
    await types.locator('[data-part=category-map] [data-category=document]').click({ button: 'right' });
    await app.page.locator('[data-part=hide-menu]').getByRole('menuitem', { name: 'Hide File Type' }).click();
    await expect.poll(() => types.locator('[data-part=list-heading]').innerText()).toBe('1 Archive file (largest first)');

    // A file row reveals the file in the tree.
    await types.locator('[data-path="C:/big.iso"]').click();
    expect(await treeRow(app, 'C:/big.iso').getAttribute('aria-selected')).toBe('true');
    expect(app.errors).toEqual([]);
  });
});

describe('the panel below a type filter of several lines', () => {
  it.each([1280, 1000, 960])('at %i px: the bar grows with the chips and the tabs stay reachable', async (width) => {
    const app = await browser.open({ ...startAnswers(), ...heatmapAnswers(), search_scan: [] });
    await app.page.setViewportSize({ width, height: 820 });
    await showResult(app);
    await app.page.locator('[data-part=type-filter] input').click();
    await app.page.keyboard.type('.mp3 .wav .flac ');
    await expect.poll(() => app.page.locator('[data-part=type-filter] [data-extension]').count()).toBe(3);
    const fileTypes = tab(app, 'File Types');
    for (const focused of [true, false]) {
      if (!focused) await app.page.locator('[data-view=status-bar]').click();
      const placed = await fileTypes.evaluate((t) => {
        const box = t.getBoundingClientRect();
        const bar = document.querySelector('[data-view=toolbar]')!.getBoundingClientRect();
        const filter = document.querySelector('[data-part=type-filter]')!.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return { hitsTab: hit?.closest('[role=tab]') === t, filterInBar: filter.bottom <= bar.bottom, taller: bar.height > 44 };
      });
      expect(placed, `focused ${focused}`).toEqual({ hitsTab: true, filterInBar: true, taller: true });
    }
    await fileTypes.click({ trial: false });
    await expect.poll(() => fileTypes.getAttribute('aria-selected')).toBe('true');
  });
});
