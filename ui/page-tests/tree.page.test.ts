import { describe, expect, it } from 'vitest';
import { file, folder, scanResult, unopened } from '../test-support/records';
import { startAnswers } from './lib/answers';
import { tab } from './lib/heatmaps';
import { usePageBrowser } from './lib/page';
import { driveC, listed, row, scan, scanAnswers, selected, toggle } from './lib/tree';

const browser = usePageBrowser();
const open = () => browser.open({ ...startAnswers(), ...scanAnswers() });

describe('the folder tree', () => {
  it('opens the root largest first and asks for each folder’s children once', async () => {
    const app = await open();
    await scan(app);
    expect(await listed(app)).toEqual(['C:/', 'C:/big.iso', 'C:/Users', 'C:/a.txt', 'C:/b.log', 'C:/Windows']);
    expect(await row(app, 'C:/').innerText()).toMatch(/^C:\/\n11\.0 GB\n11\.0 GB\n100%\n/);

    await toggle(app, 'C:/Users');
    await row(app, 'C:/Users/ann').waitFor();
    await toggle(app, 'C:/Users/ann');
    await row(app, 'C:/Users/ann/a.jpg').waitFor();
    await toggle(app, 'C:/Users');
    await expect.poll(() => row(app, 'C:/Users/ann').count()).toBe(0);
    await toggle(app, 'C:/Users');
    await row(app, 'C:/Users/ann/a.jpg').waitFor();
    expect(app.bridge.sent('get_folder_children').map((c) => c.args)).toEqual([
      { driveLetter: 'C', path: 'C:/Users' },
      { driveLetter: 'C', path: 'C:/Users/ann' },
    ]);
    const indent = await row(app, 'C:/Users/ann/a.jpg').locator('.tree-name').evaluate((e) => getComputedStyle(e).paddingLeft);
    expect(indent).toBe(`${3 * 14 + 20}px`);
    expect(app.errors).toEqual([]);
  });

  it('sorts by each column, the size titles also switching the size mode', async () => {
    const app = await open();
    await scan(app);
    const header = (key: string) => app.page.locator(`[data-view=tree] [data-column=${key}]`);
    const order = async () => (await listed(app)).slice(1);
    await header('name').click();
    expect(await order()).toEqual(['C:/a.txt', 'C:/b.log', 'C:/big.iso', 'C:/Users', 'C:/Windows']);
    await header('name').click();
    expect(await order()).toEqual(['C:/Windows', 'C:/Users', 'C:/big.iso', 'C:/b.log', 'C:/a.txt']);
    await header('files').click();
    expect(await order()).toEqual(['C:/Users', 'C:/Windows', 'C:/big.iso', 'C:/b.log', 'C:/a.txt']);
    await header('type').click();
    expect(await order()).toEqual(['C:/Users', 'C:/Windows', 'C:/big.iso', 'C:/b.log', 'C:/a.txt']);
    await header('modified').click();
    expect(await order()).toEqual(['C:/Users', 'C:/Windows', 'C:/a.txt', 'C:/b.log', 'C:/big.iso']);

    // "Size on disk" from another sort: the disk mode, by size descending.
    await header('disk').click();
    expect(await order()).toEqual(['C:/big.iso', 'C:/Users', 'C:/a.txt', 'C:/Windows', 'C:/b.log']);
    expect(JSON.parse((await app.storage('quillvane-settings'))!).state.sizeMode).toBe('disk');
    expect(await header('disk').getAttribute('class')).toContain('text-blue-300');
    // then it flips the direction; "% of parent" sorts by size without a mode change
    await header('disk').click();
    expect(await order()).toEqual(['C:/b.log', 'C:/Windows', 'C:/a.txt', 'C:/Users', 'C:/big.iso']);
    await header('percent').click();
    expect(await order()).toEqual(['C:/big.iso', 'C:/Users', 'C:/a.txt', 'C:/Windows', 'C:/b.log']);
    // "Logical size" switches back and keeps the size sort's direction
    await header('size').click();
    expect(await order()).toEqual(['C:/big.iso', 'C:/Users', 'C:/a.txt', 'C:/b.log', 'C:/Windows']);
    expect(JSON.parse((await app.storage('quillvane-settings'))!).state.sizeMode).toBe('logical');
  });

  it('selects a range with Shift, toggles with Ctrl, and the toolbar counts what is selected', async () => {
    const app = await open();
    await scan(app);
    await row(app, 'C:/big.iso').click();
    await row(app, 'C:/b.log').click({ modifiers: ['Shift'] });
    expect(await selected(app)).toEqual(['C:/big.iso', 'C:/Users', 'C:/a.txt', 'C:/b.log']);
    await row(app, 'C:/Users').click({ modifiers: ['Control'] });
    expect(await selected(app)).toEqual(['C:/big.iso', 'C:/a.txt', 'C:/b.log']);
    await expect.poll(() => app.page.locator('[data-view=toolbar] [data-part=selection] button').allInnerTexts()).toEqual([
      'Stage for Deletion (3)',
      'Recycle Bin (3)',
      'Permanently Delete (3)',
    ]);
    // A right-click on an unselected row makes it the selection.
    await row(app, 'C:/Windows').click({ button: 'right' });
    expect(await selected(app)).toEqual(['C:/Windows']);
    // The anchor went with the plain selection: Shift reaches from there.
    await row(app, 'C:/b.log').click({ modifiers: ['Shift'] });
    expect(await selected(app)).toEqual(['C:/b.log', 'C:/Windows']);
  });

  it('walks the rows with the keys, opens and closes a folder, and leaves the keys of the search box alone', async () => {
    const app = await open();
    await scan(app);
    const keys = async (...presses: string[]) => {
      for (const p of presses) await app.page.keyboard.press(p);
    };
    const current = () => app.page.locator('[data-view=tree] [data-current]').evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.path));
    const focused = () => app.page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.part ?? null);
    const heatmapRoot = () => app.page.locator('[data-part=breadcrumb] [aria-current=location]').getAttribute('data-path');
    const label = (path: string) => row(app, path).locator('.tree-label').boundingBox();

    // A click focuses the row area and marks the row, by paint alone.
    const before = await label('C:/big.iso');
    await row(app, 'C:/').click();
    expect(await focused()).toBe('tree-rows');
    await keys('ArrowDown');
    expect(await selected(app)).toEqual(['C:/big.iso']);
    expect(await current()).toEqual(['C:/big.iso']);
    expect(await row(app, 'C:/big.iso').evaluate((e) => getComputedStyle(e).boxShadow)).not.toBe('none');
    expect(await label('C:/big.iso')).toEqual(before);

    // A folder reached by the keys becomes the heat maps' root, as by a click.
    await keys('ArrowDown');
    expect(await selected(app)).toEqual(['C:/Users']);
    await expect.poll(heatmapRoot).toBe('C:/Users');

    // Right opens (its children asked for), then goes in; Left goes out, then closes.
    await keys('ArrowRight');
    await row(app, 'C:/Users/ann').waitFor();
    expect(await selected(app)).toEqual(['C:/Users']);
    await keys('ArrowRight');
    expect(await selected(app)).toEqual(['C:/Users/notes.txt']);
    await keys('ArrowDown', 'ArrowLeft');
    expect(await selected(app)).toEqual(['C:/Users']);
    await keys('ArrowLeft');
    await expect.poll(() => row(app, 'C:/Users/ann').count()).toBe(0);
    // Enter opens and closes it again, from the children already loaded.
    await keys('Enter');
    await row(app, 'C:/Users/notes.txt').waitFor();
    await keys('Enter');
    await expect.poll(() => row(app, 'C:/Users/notes.txt').count()).toBe(0);
    expect(app.bridge.sent('get_folder_children').map((c) => c.args)).toEqual([{ driveLetter: 'C', path: 'C:/Users' }]);

    // Shift reaches from the anchor both ways; End and Home go to the ends.
    await keys('Shift+ArrowDown', 'Shift+ArrowDown');
    expect(await selected(app)).toEqual(['C:/Users', 'C:/a.txt', 'C:/b.log']);
    await keys('Shift+ArrowUp', 'Shift+ArrowUp', 'Shift+ArrowUp');
    expect(await selected(app)).toEqual(['C:/big.iso', 'C:/Users']);
    expect(await current()).toEqual(['C:/big.iso']);
    await keys('End');
    expect(await selected(app)).toEqual(['C:/Windows']);
    await keys('Home');
    expect(await selected(app)).toEqual(['C:/']);

    // The row menu from the keyboard, at the row; Escape gives the keys back.
    await keys('ArrowDown', 'ArrowDown', 'Shift+F10');
    const menu = app.page.locator('[data-view=tree-menu]');
    expect(await menu.getAttribute('data-path')).toBe('C:/Users');
    const usersRow = app.page.locator('[data-view=tree] .tree-row[data-path="C:/Users"]');
    const [menuBox, rowBox] = [(await app.page.getByRole('menu').boundingBox())!, (await usersRow.boundingBox())!];
    expect(Math.abs(menuBox.y - (rowBox.y + rowBox.height))).toBeLessThan(8);
    // While it is open the tree takes no keys.
    await keys('ArrowDown', 'End');
    expect(await selected(app)).toEqual(['C:/Users']);
    await keys('Escape');
    await expect.poll(() => menu.count()).toBe(0);
    expect(await focused()).toBe('tree-rows');
    await keys('ArrowDown');
    expect(await selected(app)).toEqual(['C:/a.txt']);

    // Keys typed into the search box move nothing in the tree.
    const rowsBefore = await listed(app);
    await app.page.locator('#quillvane-search-input').click();
    await keys('ArrowDown', 'ArrowUp', 'Home', 'End', 'PageDown', 'ArrowRight', 'ArrowLeft', 'Enter', 'Shift+ArrowDown', 'Space');
    expect(await selected(app)).toEqual(['C:/a.txt']);
    expect(await listed(app)).toEqual(rowsBefore);
    expect(app.bridge.sent('get_folder_children')).toHaveLength(1);
    // Tab leads back to the rows, which take the keys again.
    await row(app, 'C:/Windows').click();
    await app.page.locator('#quillvane-search-input').focus();
    for (let i = 0; i < 40 && (await focused()) !== 'tree-rows'; i += 1) await keys('Tab');
    expect(await focused()).toBe('tree-rows');
    await keys('ArrowUp');
    expect(await selected(app)).toEqual(['C:/b.log']);
    expect(app.errors).toEqual([]);
  });

  it('scrolls a long folder on the rows it drew: the rows in view and 20 either side, none made or dropped', async () => {
    const many = Array.from({ length: 400 }, (_, i) => file(`C:/many/f${String(i).padStart(3, '0')}.txt`, 1000 - i));
    const total = many.reduce((sum, f) => sum + f.size, 0);
    const app = await browser.open({
      ...startAnswers(),
      ...scanAnswers(),
      scan_drive: scanResult(folder('C:/', [unopened('C:/many', { totalSize: total, allocatedSize: total, fileCount: 400 })])),
      get_folder_children: ({ path }) => (path === 'C:/many' ? many : []),
    });
    await scan(app);
    await toggle(app, 'C:/many');
    await row(app, 'C:/many/f000.txt').waitFor();
    const area = app.page.locator('[data-view=tree] [data-part=tree-rows]');
    await area.evaluate((e) => {
      const w = window as unknown as { rowsChanged: number };
      w.rowsChanged = 0;
      new MutationObserver((records) => {
        for (const r of records) w.rowsChanged += r.addedNodes.length + r.removedNodes.length;
      }).observe(e.querySelector('[role=rowgroup]')!, { childList: true });
    });
    // The list's row indices drawn (the root, the folder, then f000 at 2).
    const drawn = () =>
      area.evaluate((e) =>
        [...e.querySelectorAll<HTMLElement>('[data-path]')].map((r) => (r.dataset.path === 'C:/' ? 0 : r.dataset.path === 'C:/many' ? 1 : 2 + Number(r.dataset.path!.slice(9, 12)))).sort((a, b) => a - b),
      );
    const count = await area.evaluate((e) => e.querySelectorAll('[data-path]').length);
    for (const top of [20, 40, 60, 200, 180]) {
      await area.evaluate((e, t) => (e.scrollTop = t * 28), top);
      const view = await area.evaluate((e) => [Math.floor(e.scrollTop / 28), Math.ceil((e.scrollTop + e.clientHeight) / 28) - 1]);
      await expect.poll(async () => (await drawn())[0]).toBe(view[0]! - 20);
      const rows = await drawn();
      expect(rows).toEqual(Array.from({ length: count }, (_, i) => rows[0]! + i));
      expect(rows.at(-1)).toBeGreaterThanOrEqual(view[1]! + 20);
      expect(rows.at(-1)).toBeLessThanOrEqual(view[1]! + 22);
    }
    expect(await app.page.evaluate(() => (window as unknown as { rowsChanged: number }).rowsChanged)).toBe(0);
    expect(app.errors).toEqual([]);
  });

  it('pages through a long folder by the rows in view and keeps the moved-to row in view', async () => {
    const many = Array.from({ length: 200 }, (_, i) => file(`C:/many/f${String(i).padStart(3, '0')}.txt`, 1000 - i));
    const total = many.reduce((sum, f) => sum + f.size, 0);
    const app = await browser.open({
      ...startAnswers(),
      ...scanAnswers(),
      scan_drive: scanResult(folder('C:/', [unopened('C:/many', { totalSize: total, allocatedSize: total, fileCount: 200 })])),
      get_folder_children: ({ path }) => (path === 'C:/many' ? many : []),
    });
    await scan(app);
    const area = app.page.locator('[data-view=tree] [data-part=tree-rows]');
    const inView = async (path: string) => {
      const [r, a] = [(await row(app, path).boundingBox())!, (await area.boundingBox())!];
      return r.y >= a.y && r.y + r.height <= a.y + a.height;
    };
    const fit = Math.floor((await area.evaluate((e) => e.clientHeight)) / 28);
    await row(app, 'C:/many').click();
    await app.page.keyboard.press('ArrowRight');
    await row(app, 'C:/many/f000.txt').waitFor();
    await app.page.keyboard.press('ArrowRight');
    expect(await selected(app)).toEqual(['C:/many/f000.txt']);

    // f000 is row 2 of the list; a page on, then another.
    await app.page.keyboard.press('PageDown');
    const onePage = `C:/many/f${String(fit).padStart(3, '0')}.txt`;
    await expect.poll(() => selected(app)).toEqual([onePage]);
    await expect.poll(() => inView(onePage)).toBe(true);
    await app.page.keyboard.press('PageDown');
    const twoPages = `C:/many/f${String(2 * fit).padStart(3, '0')}.txt`;
    await expect.poll(() => selected(app)).toEqual([twoPages]);
    await expect.poll(() => inView(twoPages)).toBe(true);
    // The least movement: one row down scrolls by one row.
    const top = await area.evaluate((e) => e.scrollTop);
    await app.page.keyboard.press('ArrowDown');
    await expect.poll(() => area.evaluate((e) => e.scrollTop)).toBe(top + 28);
    await app.page.keyboard.press('End');
    await expect.poll(() => inView('C:/many/f199.txt')).toBe(true);
    // The current row again, after the view was scrolled away from it.
    await area.evaluate((e) => e.scrollTo(0, 0));
    await app.page.keyboard.press('End');
    await expect.poll(() => inView('C:/many/f199.txt')).toBe(true);
    await app.page.keyboard.press('PageUp');
    const back = `C:/many/f${String(199 - fit).padStart(3, '0')}.txt`;
    await expect.poll(() => selected(app)).toEqual([back]);
    await expect.poll(() => inView(back)).toBe(true);
    await app.page.keyboard.press('Home');
    await expect.poll(() => inView('C:/')).toBe(true);
    expect(await area.evaluate((e) => e.scrollTop)).toBe(0);
    expect(app.errors).toEqual([]);
  });

  it('resizes a column within its limits and keeps the widths', async () => {
    const app = await open();
    await scan(app);
    const drag = async (by: number) => {
      const box = (await app.page.locator('[data-view=tree] [data-resize=name]').boundingBox())!;
      await app.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await app.page.mouse.down();
      await app.page.mouse.move(box.x + box.width / 2 + by, box.y + 5, { steps: 4 });
      await app.page.mouse.up();
    };
    const width = () => row(app, 'C:/').locator('.tree-name').evaluate((e) => e.getBoundingClientRect().width);
    await drag(100);
    await expect.poll(width).toBe(360);
    await drag(-600);
    await expect.poll(width).toBe(120);
    expect(JSON.parse((await app.storage('quillvane.columnWidths'))!).name).toBe(120);
    const again = await app.restart({ ...startAnswers(), ...scanAnswers() });
    await scan(again);
    expect(await row(again, 'C:/').locator('.tree-name').evaluate((e) => e.getBoundingClientRect().width)).toBe(120);
  });

  it('scrolls a row revealed far down a big folder into view, from another view and from a search result', async () => {
    // 400 files, largest first: f399 is the last row.
    const many = Array.from({ length: 400 }, (_, i) => file(`C:/many/f${String(i).padStart(3, '0')}.txt`, 1000 - i));
    const total = many.reduce((sum, f) => sum + f.size, 0);
    const at = (i: number) => many[i]!;
    const app = await browser.open({
      ...startAnswers(),
      ...scanAnswers(),
      scan_drive: scanResult(folder('C:/', [unopened('C:/many', { totalSize: total, allocatedSize: total, fileCount: 400 })])),
      get_folder_children: ({ path }) => (path === 'C:/many' ? many : []),
      list_largest_files: [at(399)],
      search_scan: [at(200)],
    });
    await scan(app);
    const area = app.page.locator('[data-view=tree] [data-part=tree-rows]');
    const inView = async (path: string) => {
      const [r, a] = [(await row(app, path).boundingBox())!, (await area.boundingBox())!];
      return r.y >= a.y && r.y + r.height <= a.y + a.height;
    };

    // The Largest Files list opens the folder; the row is listed only then.
    await tab(app, 'Largest Files').click();
    await app.page.locator('[data-view=largest-files] [data-path="C:/many/f399.txt"]').click();
    await expect.poll(() => selected(app)).toEqual(['C:/many/f399.txt']);
    await expect.poll(() => inView('C:/many/f399.txt')).toBe(true);
    expect(await area.evaluate((e) => e.scrollTop)).toBeGreaterThan(0);

    // A search result: the tree comes back in place of the results, scrolled to it.
    await area.evaluate((e) => e.scrollTo(0, 0));
    await app.page.locator('#quillvane-search-input').fill('f200');
    await app.page.locator('[data-view=search-results] [data-path="C:/many/f200.txt"]').click();
    await expect.poll(() => selected(app)).toEqual(['C:/many/f200.txt']);
    await expect.poll(() => inView('C:/many/f200.txt')).toBe(true);
    expect(app.errors).toEqual([]);
  });

  it('a category filter lists the root’s matching files; with none listed it says so', async () => {
    const app = await browser.open({
      ...startAnswers(),
      ...scanAnswers(),
      scan_drive: {
        ...driveC,
        categoryTotals: [
          { category: 'image', totalSize: 3000, fileCount: 2, allocatedSize: 8192 },
          { category: 'document', totalSize: 10_240, fileCount: 2, allocatedSize: 16_384 },
        ],
      },
    });
    await scan(app);
    const legend = app.page.locator('[data-view=file-type-breakdown] [data-part=legend]');
    const empty = app.page.locator('[data-view=tree]').getByText('No items match the current filter.', { exact: true });
    await legend.locator('[data-category=document]').click();
    await expect.poll(() => listed(app)).toEqual(['C:/', 'C:/a.txt']);
    expect(await empty.count()).toBe(0);
    // The images sit in a closed folder only: nothing is listed, the root neither.
    await legend.locator('[data-category=image]').click();
    await expect.poll(() => listed(app)).toEqual([]);
    expect(await empty.isVisible()).toBe(true);
    await app.page.getByRole('button', { name: 'Clear filter' }).click();
    await expect.poll(() => listed(app)).toEqual(['C:/', 'C:/big.iso', 'C:/Users', 'C:/a.txt', 'C:/b.log', 'C:/Windows']);
    expect(await empty.count()).toBe(0);
  });

  it('at 1280 x 820 beside the heat maps, every header title and every Modified and Type cell is whole', async () => {
    // Wide dates (local times): the widest month, day and hour.
    const dated = (path: string, ms: number, extension: string) =>
      file(path, 1000, { extension, category: 'other', allocatedSize: 4096, modified: ms });
    const app = await browser.open({
      ...startAnswers(),
      ...scanAnswers(),
      scan_drive: scanResult(
        folder('C:/', [
          dated('C:/a.jpeg', new Date(2028, 4, 8, 0, 0).getTime(), 'jpeg'),
          dated('C:/b.appimage', new Date(2024, 8, 30, 10, 48).getTime(), 'appimage'),
          dated('C:/c.docx', new Date(2025, 4, 22, 18, 38).getTime(), 'docx'),
          dated('C:/d.html', new Date(2022, 9, 28, 20, 8).getTime(), 'html'),
        ]),
      ),
    });
    await app.page.setViewportSize({ width: 1280, height: 820 });
    await scan(app);
    expect(await app.page.locator('[data-view=heatmap-panel]').isVisible()).toBe(true);
    const cut = () =>
      app.page.locator('[data-view=tree]').evaluate((tree) => {
        const parts = [
          ...tree.querySelectorAll('[data-part=tree-header] [data-column]'),
          ...tree.querySelectorAll('[data-part=tree-header] [data-column] > span'),
          ...tree.querySelectorAll('.tree-modified, .tree-type'),
        ] as HTMLElement[];
        return parts.filter((e) => e.scrollWidth > e.clientWidth).map((e) => `${e.className}: ${e.textContent}`);
      });
    expect(await cut()).toEqual([]);
    // With the arrow beside the Type and Modified titles too.
    for (const column of ['type', 'modified']) {
      await app.page.locator(`[data-view=tree] [data-column=${column}]`).click();
      expect(await cut()).toEqual([]);
    }
  });
});
