import { describe, expect, it } from 'vitest';
import { startAnswers } from './lib/answers';
import { usePageBrowser } from './lib/page';
import { listed, row, scan, scanAnswers, selected, toggle } from './lib/tree';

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
});
