import { describe, expect, it } from 'vitest';
import { file, folder, scanResult } from '../test-support/records';
import { deferred, fail, type Answer } from '../test-support/standin';
import { startAnswers } from './lib/answers';
import { usePageBrowser, type OpenPage } from './lib/page';

const browser = usePageBrowser();

const result = (over = {}) => scanResult(folder('C:/', [file('C:/a.txt', 100, { allocatedSize: 4096 })]), over);

async function openWithResult(answers: Record<string, Answer> = {}, letter = 'C'): Promise<OpenPage> {
  const app = await browser.open({ ...startAnswers(), scan_drive: result(), ...answers });
  await app.page.locator(`[data-letter=${letter}]`).click();
  await app.page.locator('[data-view=result]').waitFor();
  return app;
}

const exportButton = (app: OpenPage) => app.page.getByRole('button', { name: 'Export' });
const menu = (app: OpenPage) => app.page.getByRole('menu', { name: 'Export' });

async function exportAs(app: OpenPage, title: string) {
  await exportButton(app).click();
  await menu(app).getByRole('menuitem', { name: new RegExp(title) }).click();
}

const exportCalls = (app: OpenPage) => app.bridge.sent('plugin:dialog|save', 'export_scan', 'open_in_explorer');

describe('the size switch', () => {
  it('marks the current mode, switches it, and explains itself by whether sizes on disk were measured', async () => {
    const measured =
      "Logical: each file's full size. On disk: the space it actually uses on this PC (online-only cloud files use almost none).";
    const unmeasured =
      'This saved scan was made before size on disk was measured, so both sizes match. Rescan the drive for accurate on-disk sizes.';
    for (const [over, tip] of [
      [{ sizeOnDiskMeasured: true }, measured],
      [{ sizeOnDiskMeasured: undefined }, measured],
      [{ sizeOnDiskMeasured: false }, unmeasured],
    ] as const) {
      const app = await openWithResult({ scan_drive: result(over) });
      const group = app.page.getByRole('group', { name: 'Size' });
      expect(await group.getAttribute('title')).toBe(tip);
      expect(await group.innerText()).toBe('Size:\nLogical\nOn disk');
      const pressed = () => group.locator('[aria-pressed=true]').innerText();
      expect(await pressed()).toBe('Logical');
      // An unmeasured scan still switches; only the tooltip differs.
      await group.getByRole('button', { name: 'On disk' }).click();
      expect(await pressed()).toBe('On disk');
      expect(JSON.parse((await app.storage('quillvane-settings'))!).state.sizeMode).toBe('disk');
      await group.getByRole('button', { name: 'Logical' }).click();
      expect(await pressed()).toBe('Logical');
    }
  });

  it('and the export menu show only while a result is loaded, without changing the bar’s height', async () => {
    const app = await browser.open({ ...startAnswers(), scan_drive: result() });
    const bar = app.page.locator('[data-view=toolbar]');
    const before = (await bar.boundingBox())!.height;
    expect(await app.page.getByRole('group', { name: 'Size' }).count()).toBe(0);
    expect(await exportButton(app).count()).toBe(0);
    await app.page.locator('[data-letter=C]').click();
    await app.page.locator('[data-view=result]').waitFor();
    expect(await exportButton(app).count()).toBe(1);
    expect((await bar.boundingBox())!.height).toBe(before);
  });
});

describe('the product mark', () => {
  it('shows the word Quillvane down to the window’s minimum width, the bar’s controls beside it', async () => {
    const app = await openWithResult();
    for (const width of [1280, 1000, 960]) {
      await app.page.setViewportSize({ width, height: 700 });
      const word = app.page.locator('[data-view=toolbar]').getByText('Quillvane', { exact: true });
      const shown = await word.evaluate((e) => {
        const box = e.getBoundingClientRect();
        const bar = e.closest('header')!;
        const right = bar.querySelector('[data-part=right]')!.getBoundingClientRect();
        const left = bar.querySelector('[data-part=left]')!.getBoundingClientRect();
        return { width: box.width, clipped: e.scrollWidth > e.clientWidth, overlap: left.right > right.left, overflow: bar.scrollWidth > bar.clientWidth };
      });
      expect(shown, `${width} px`).toMatchObject({ clipped: false, overlap: false, overflow: false });
      expect(shown.width, `${width} px`).toBeGreaterThan(50);
    }
  });
});

describe('the search box and the type filter', () => {
  // 10,000 files in the drive's root, largest first: the first row and
  // Shift+End select them all.
  const many = scanResult(folder('C:/', Array.from({ length: 10_000 }, (_, i) => file(`C:/f${String(i).padStart(5, '0')}.bin`, 1000 + i))));
  const firstRow = (app: OpenPage) => app.page.locator('[data-view=tree] [data-path="C:/f09999.bin"]');
  const entry = (app: OpenPage) => app.page.locator('[data-part=type-filter] input');
  // The lines the filter's chips stand on.
  const chipLines = (app: OpenPage) =>
    app.page.locator('[data-part=type-filter] [data-extension]').evaluateAll((chips) => new Set(chips.map((c) => c.getBoundingClientRect().top)).size);
  let added = 0;
  async function chipsOnThreeLines(app: OpenPage) {
    for (;;) {
      const lines = await chipLines(app);
      if (lines === 3) return;
      await entry(app).click();
      if (lines < 3) await app.page.keyboard.type(`x${(added += 1)} `);
      else await app.page.keyboard.press('Backspace');
    }
  }

  const states: [string, (app: OpenPage) => Promise<void>][] = [
    ['no selection', async () => undefined],
    ['one row selected', (app) => firstRow(app).click()],
    [
      'a five-digit count',
      async (app) => {
        await firstRow(app).click();
        await app.page.keyboard.press('Shift+End');
        await app.page.getByRole('button', { name: 'Stage for Deletion (10000)' }).waitFor();
      },
    ],
    ['filter chips on three lines', chipsOnThreeLines],
  ];

  it.each(states)('are whole and apart at every window width, with %s', async (state, setUp) => {
    const app = await openWithResult({ scan_drive: many, get_folder_children: [] });
    await setUp(app);
    for (const width of [1600, 1280, 1100, 1000, 960]) {
      await app.page.setViewportSize({ width, height: 640 });
      if (state.startsWith('filter')) await chipsOnThreeLines(app);
      const placed = await app.page.evaluate(() => {
        const search = document.getElementById('quillvane-search-input')!;
        const filter = document.querySelector('[data-part=type-filter]')!;
        const field = filter.querySelector('input')!;
        const bar = document.querySelector('[data-view=toolbar]')!.getBoundingClientRect();
        const at = (e: Element) => {
          const box = e.getBoundingClientRect();
          return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        };
        const [s, f] = [search.getBoundingClientRect(), filter.getBoundingClientRect()];
        return {
          searchHit: at(search) === search,
          filterHit: at(field) === field && at(filter)?.closest('[data-part=type-filter]') === filter,
          apart: s.right <= f.left || f.bottom <= s.top || s.bottom <= f.top,
          inBar: Math.max(s.bottom, f.bottom) <= bar.bottom && Math.max(s.right, f.right) <= window.innerWidth,
          widths: [s.width, f.width],
        };
      });
      expect(placed, `${width} px`).toMatchObject({ searchHit: true, filterHit: true, apart: true, inBar: true });
      const [search, filter] = placed.widths;
      expect(search, `${width} px`).toBeGreaterThanOrEqual(112);
      expect(filter, `${width} px`).toBeGreaterThanOrEqual(112);
    }
  });
});

describe('the export menu', () => {
  it('offers the two kinds and closes on a press outside, on Escape and on its own button', async () => {
    const app = await openWithResult();
    expect(await exportButton(app).getAttribute('title')).toBe('Export this scan as a CSV or HTML report');
    await exportButton(app).click();
    expect(await menu(app).innerText()).toBe('Summary HTML\nStyled, shareable summary\nFull Export CSV\nEvery folder, for Excel');
    // A press inside the panel keeps it.
    await menu(app).click({ position: { x: 2, y: 2 } });
    expect(await menu(app).count()).toBe(1);
    await app.page.locator('[data-view=status-bar]').click();
    expect(await menu(app).count()).toBe(0);
    await exportButton(app).click();
    await app.page.keyboard.press('Escape');
    expect(await menu(app).count()).toBe(0);
    await exportButton(app).click();
    await exportButton(app).click();
    expect(await menu(app).count()).toBe(0);
    await exportButton(app).click();
    expect(await menu(app).count()).toBe(1);
    expect(exportCalls(app)).toEqual([]);
  });

  it('asks for a file, exports to it and shows it, for each kind', async () => {
    const app = await openWithResult({
      'plugin:dialog|save': ({ options }) =>
        (options as { defaultPath: string }).defaultPath.endsWith('.html') ? '/home/ann/report.html' : '/home/ann/all.csv',
      export_scan: null,
      open_in_explorer: null,
    }, 'D');
    await exportAs(app, 'Summary HTML');
    await expect.poll(() => app.bridge.sent('open_in_explorer').length).toBe(1);
    await exportAs(app, 'Full Export CSV');
    await expect.poll(() => app.bridge.sent('open_in_explorer').length).toBe(2);
    expect(exportCalls(app)).toEqual([
      {
        cmd: 'plugin:dialog|save',
        args: { options: { defaultPath: 'Quillvane-D-summary.html', filters: [{ name: 'Summary HTML', extensions: ['html'] }] } },
      },
      { cmd: 'export_scan', args: { driveLetter: 'D', format: 'html', outPath: '/home/ann/report.html' } },
      { cmd: 'open_in_explorer', args: { path: '/home/ann/report.html' } },
      {
        cmd: 'plugin:dialog|save',
        args: { options: { defaultPath: 'Quillvane-D-full-export.csv', filters: [{ name: 'Full Export CSV', extensions: ['csv'] }] } },
      },
      { cmd: 'export_scan', args: { driveLetter: 'D', format: 'csv', outPath: '/home/ann/all.csv' } },
      { cmd: 'open_in_explorer', args: { path: '/home/ann/all.csv' } },
    ]);
    expect(app.errors).toEqual([]);
  });

  it('is busy while the export runs, then shows a check mark, and never a second export at once', async () => {
    const written = deferred();
    const app = await openWithResult({
      'plugin:dialog|save': '/tmp/r.html',
      export_scan: () => written.promise,
      // Its failure changes nothing.
      open_in_explorer: fail('This item no longer exists. It may have been moved or deleted since the scan.'),
    });
    await exportAs(app, 'Summary HTML');
    await expect.poll(() => exportButton(app).isDisabled()).toBe(true);
    expect(await exportButton(app).getAttribute('aria-busy')).toBe('true');
    expect(await exportButton(app).locator('svg.animate-spin').count()).toBe(1);
    written.resolve(null);
    await expect.poll(() => exportButton(app).isDisabled()).toBe(false);
    expect(await exportButton(app).locator('svg.lucide-check').count()).toBe(1);
    expect(app.bridge.names('export_scan', 'open_in_explorer')).toEqual(['export_scan', 'open_in_explorer']);
    // The check mark goes back to the download icon after a while.
    await exportButton(app).locator('svg.lucide-download').waitFor({ timeout: 5000 });
  });

  it('sends nothing more when the dialog is cancelled or fails, and reveals nothing when the export fails', async () => {
    for (const [dialog, exported, sent, logged] of [
      [null, null, ['plugin:dialog|save'], null],
      [fail('no display'), null, ['plugin:dialog|save'], 'Save dialog failed: no display'],
      [
        '/tmp/r.txt',
        fail('Export file name must end with .html for a html export.'),
        ['plugin:dialog|save', 'export_scan'],
        'Export failed: Export file name must end with .html for a html export.',
      ],
    ] as const) {
      const app = await openWithResult({ 'plugin:dialog|save': dialog, export_scan: exported, open_in_explorer: null });
      const console: string[] = [];
      app.page.on('console', (m) => {
        if (m.type() === 'error') console.push(m.text());
      });
      await exportAs(app, 'Summary HTML');
      await expect.poll(() => app.bridge.names('plugin:dialog|save').length).toBe(1);
      await app.settle();
      expect(app.bridge.names('plugin:dialog|save', 'export_scan', 'open_in_explorer')).toEqual(sent);
      expect(console).toEqual(logged ? [logged] : []);
      expect(await exportButton(app).isDisabled()).toBe(false);
      expect(await exportButton(app).locator('svg.lucide-download').count()).toBe(1);
      if (exported === null) expect(await app.page.locator('body').innerText()).not.toMatch(/failed|must end/i);
    }
  });

  it('says a failed export in a red line under the button until the next export or a click on the line', async () => {
    let answer: () => unknown = () => fail('Could not write export to /tmp/r.html: Permission denied (os error 13)');
    const app = await openWithResult({ 'plugin:dialog|save': '/tmp/r.html', export_scan: () => answer(), open_in_explorer: null });
    await app.page.setViewportSize({ width: 1280, height: 820 });
    const line = app.page.locator('[data-part=export-error] [role=alert]');
    await exportAs(app, 'Summary HTML');
    await expect.poll(() => line.innerText()).toBe('Export failed: Could not write export to /tmp/r.html: Permission denied (os error 13)');
    // Under the Export button, whole within the window.
    const [box, under] = [(await line.boundingBox())!, (await exportButton(app).boundingBox())!];
    expect(box.y).toBeGreaterThanOrEqual(under.y + under.height);
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(1280);
    await line.click();
    await line.waitFor({ state: 'detached' });

    // The next export clears it as it starts; a success shows none.
    await exportAs(app, 'Summary HTML');
    await line.waitFor();
    const written = deferred();
    answer = () => written.promise;
    await exportAs(app, 'Full Export CSV');
    await expect.poll(() => exportButton(app).isDisabled()).toBe(true);
    expect(await line.count()).toBe(0);
    written.resolve(null);
    await expect.poll(() => exportButton(app).locator('svg.lucide-check').count()).toBe(1);
    expect(await line.count()).toBe(0);
  });

  it('works from the keyboard: the first entry takes the focus, arrows move, Escape returns to the button', async () => {
    const app = await openWithResult({ 'plugin:dialog|save': null });
    await exportButton(app).focus();
    await app.page.keyboard.press('Enter');
    const focused = () => app.page.evaluate(() => document.activeElement?.textContent ?? '');
    await expect.poll(focused).toMatch(/^Summary HTML/);
    await app.page.keyboard.press('ArrowDown');
    expect(await focused()).toMatch(/^Full Export CSV/);
    await app.page.keyboard.press('ArrowDown');
    expect(await focused()).toMatch(/^Summary HTML/);
    await app.page.keyboard.press('Escape');
    expect(await menu(app).count()).toBe(0);
    expect(await focused()).toMatch(/^Export/);
  });
});
