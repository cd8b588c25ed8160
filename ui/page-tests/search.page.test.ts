import { describe, expect, it } from 'vitest';
import { file, folder } from '../test-support/records';
import { deferred, fail, type Answer, type Deferred } from '../test-support/standin';
import type { TreeNode } from '../src/shared/types';
import { startAnswers } from './lib/answers';
import { usePageBrowser, type OpenPage } from './lib/page';
import { row, scan, scanAnswers, selected, toggle } from './lib/tree';

const browser = usePageBrowser();
const open = (answers: Record<string, Answer> = {}) => browser.open({ ...startAnswers(), ...scanAnswers(), ...answers });

const box = (app: OpenPage) => app.page.locator('#quillvane-search-input');
const typeField = (app: OpenPage) => app.page.locator('[data-part=type-filter] input');
const results = (app: OpenPage) => app.page.locator('[data-view=search-results]');
const summary = (app: OpenPage) => results(app).locator('[data-part=summary]').innerText();
const shownPaths = (app: OpenPage) =>
  results(app)
    .locator('[data-path]')
    .evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.path));
const searches = (app: OpenPage) => app.bridge.sent('search_scan').map((c) => c.args);
const ask = (query: string, over: Record<string, unknown> = {}) => ({
  driveLetter: 'C',
  query,
  extensions: [],
  folders: [],
  limit: 500,
  ...over,
});
const menuEntries = (app: OpenPage) => app.page.getByRole('menu').getByRole('menuitem').allInnerTexts();
const chooseEntry = (app: OpenPage, name: string) => app.page.getByRole('menuitem', { name, exact: true }).click();

const annA = file('C:/Users/ann/a.jpg', 2000, { extension: 'jpg', category: 'image', created: 1_600_000_000_000 });
const annFolder = folder('C:/Users/ann', [], { childrenLoaded: false, hasChildren: true, totalSize: 3000 });

async function paste(app: OpenPage, text: string) {
  await typeField(app).evaluate((input, t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

describe('the search', () => {
  it('sends one search per change of the query as typed, shows only the latest reply, and nothing for blanks', async () => {
    const pending: Record<string, Deferred<TreeNode[]>> = {};
    const app = await open({
      search_scan: ({ query }) => (pending[String(query)] = deferred<TreeNode[]>()).promise,
    });
    await scan(app);
    await box(app).click();
    await app.page.keyboard.type('abc');
    await expect.poll(() => searches(app)).toEqual([ask('a'), ask('ab'), ask('abc')]);
    // The results come a frame after the key that began the search.
    await expect.poll(() => results(app).isVisible()).toBe(true);
    expect(await app.page.locator('[data-view=tree]').count()).toBe(0);

    // Older replies, whenever they come, are not shown, nor do they end the wait.
    pending.a!.resolve([file('C:/a-old', 1)]);
    await app.settle();
    expect(await summary(app)).toBe('Searching… for “abc”');
    pending.abc!.resolve([annA, annFolder]);
    await expect.poll(() => summary(app)).toBe('2 matches for “abc”');
    pending.ab!.resolve([file('C:/ab-old', 1)]);
    await app.settle();
    expect(await shownPaths(app)).toEqual(['C:/Users/ann', 'C:/Users/ann/a.jpg']);

    // A blank added at the end asks again with the same trimmed query.
    await app.page.keyboard.type(' ');
    await expect.poll(() => searches(app).length).toBe(4);
    expect(searches(app)[3]).toEqual(ask('abc'));
    pending.abc!.resolve([annA]);

    // Blanks alone are no search: the tree returns and nothing is sent.
    await box(app).fill('   ');
    await row(app, 'C:/').waitFor();
    await app.settle();
    expect(searches(app)).toHaveLength(4);
    expect(await app.page.locator('[data-view=back-to-results]').count()).toBe(0);
    expect(app.errors).toEqual([]);
  });

  it('never draws the reply of a query that a newer one replaced, even when it comes last', async () => {
    const pending: Record<string, Deferred<TreeNode[]>> = {};
    const app = await open({
      search_scan: ({ query }) => (pending[String(query)] = deferred<TreeNode[]>()).promise,
    });
    await scan(app);
    // Every path that ever enters the results' list, however briefly: in a
    // row added or in one drawn before and given another path.
    await app.page.evaluate(() => {
      const drawn: string[] = [];
      (window as unknown as { drawnPaths: string[] }).drawnPaths = drawn;
      const note = (e: HTMLElement) => {
        if (e.dataset.path && e.closest('[data-view=search-results]')) drawn.push(e.dataset.path);
      };
      new MutationObserver((changes) => {
        for (const change of changes) {
          if (change.type === 'attributes' && change.target instanceof HTMLElement) note(change.target);
          for (const added of change.addedNodes)
            if (added instanceof HTMLElement) [added, ...added.querySelectorAll<HTMLElement>('[data-path]')].forEach(note);
        }
      }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-path'] });
    });
    const drawn = () => app.page.evaluate(() => (window as unknown as { drawnPaths: string[] }).drawnPaths);
    await box(app).click();
    await app.page.keyboard.type('py');
    await expect.poll(() => searches(app).length).toBe(2);
    pending.py!.resolve([file('C:/python-1', 1), file('C:/pyfile-1', 1)]);
    await expect.poll(() => summary(app)).toBe('2 matches for “py”');
    await app.page.keyboard.type('t');
    await expect.poll(() => searches(app).length).toBe(3);
    pending.pyt!.resolve([file('C:/python-1', 1)]);
    await expect.poll(() => summary(app)).toBe('1 match for “pyt”');
    // The first key's reply comes after all the others.
    pending.p!.resolve([file('C:/p-old', 1)]);
    await app.settle();
    expect(await summary(app)).toBe('1 match for “pyt”');
    expect(await shownPaths(app)).toEqual(['C:/python-1']);
    expect([...new Set(await drawn())].sort()).toEqual(['C:/pyfile-1', 'C:/python-1']);
    expect(app.errors).toEqual([]);
  });

  it('makes chips of typed and pasted extensions and searches files by them', async () => {
    const app = await open({ search_scan: [] });
    await scan(app);
    await typeField(app).click();
    await app.page.keyboard.type('MP3,.Wav');
    await app.page.keyboard.press('Enter');
    await paste(app, 'mp3, WAV;.flac\tpdf');
    const chips = () => app.page.locator('[data-part=type-filter] [data-extension]').allInnerTexts();
    await expect.poll(chips).toEqual(['.mp3', '.wav', '.flac', '.pdf']);
    expect(searches(app).at(-1)).toEqual(ask('', { extensions: ['mp3', 'wav', 'flac', 'pdf'] }));
    await app.page.keyboard.press('Backspace');
    await expect.poll(chips).toEqual(['.mp3', '.wav', '.flac']);
    // A plain paste is typed; blur commits it.
    await paste(app, 'txt');
    expect(await typeField(app).inputValue()).toBe('');
    await app.page.keyboard.type('txt');
    await box(app).click();
    await expect.poll(chips).toEqual(['.mp3', '.wav', '.flac', '.txt']);
    await expect.poll(() => summary(app)).toBe('0 matches in .mp3, .wav, .flac, .txt');
    await expect.poll(() => results(app).innerText()).toContain('No matches.');
    await app.page.getByTitle('Remove .wav').click();
    await app.page.getByTitle('Clear all type filters').click();
    await row(app, 'C:/').waitFor();
    expect(searches(app).map((a) => (a.extensions as string[]).join(' '))).toEqual([
      'mp3',
      'mp3 wav',
      'mp3 wav flac pdf',
      'mp3 wav flac',
      'mp3 wav flac txt',
      'mp3 flac txt',
    ]);
  });

  it('scopes a folder from its row menu, focuses the box, and goes to a result and back', async () => {
    const app = await open({
      search_scan: ({ folders }) => ((folders as string[]).length > 0 ? [annA, annFolder] : [annA]),
    });
    await scan(app);
    await row(app, 'C:/Users').click({ button: 'right' });
    await chooseEntry(app, 'Search this folder');
    const chip = app.page.locator('[data-part=scopes] [data-scope="C:/Users"] button').first();
    expect(await chip.getAttribute('title')).toBe('Searching inside \u2068C:\\Users\u2069. Click to turn off.');
    await expect.poll(() => box(app).evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await box(app).getAttribute('placeholder')).toBe('Search in folder…');
    // Scopes alone do not search.
    await app.settle();
    expect(searches(app)).toEqual([]);

    await app.page.keyboard.type('a');
    await expect.poll(() => summary(app)).toBe('2 matches for “a” inside \u2068Users\u2069');
    expect(searches(app)).toEqual([ask('a', { folders: ['C:/Users'] })]);

    // A result deep in the tree: its folders open, it is selected, and the bar leads back.
    await results(app).locator('[data-path="C:/Users/ann/a.jpg"]').click();
    await row(app, 'C:/Users/ann/a.jpg').waitFor();
    expect(await selected(app)).toEqual(['C:/Users/ann/a.jpg']);
    const bar = app.page.locator('[data-view=back-to-results]');
    expect(await bar.getByTitle('Return to the search results').innerText()).toBe('Back to results\nfor “a” inside \u2068Users\u2069');
    await bar.getByTitle('Return to the search results').click();
    await expect.poll(() => summary(app)).toBe('2 matches for “a” inside \u2068Users\u2069');
    expect(searches(app)).toHaveLength(2);

    // Turning the last scope off searches the whole drive again.
    await chip.click();
    expect(await chip.getAttribute('title')).toBe('Not searching inside \u2068C:\\Users\u2069. Click to turn on.');
    expect(await box(app).getAttribute('placeholder')).toBe('Search by name…');
    await expect.poll(() => summary(app)).toBe('1 match for “a”');
    expect(searches(app).at(-1)).toEqual(ask('a'));

    // Again from the menu: the same chip, active again.
    await results(app).locator('[data-path="C:/Users/ann/a.jpg"]').click();
    await bar.waitFor();
    await row(app, 'C:/Users').click({ button: 'right' });
    await chooseEntry(app, 'Search this folder');
    await results(app).waitFor();
    expect(await app.page.locator('[data-part=scopes] [data-scope]').count()).toBe(1);
    await app.page.getByTitle('Remove this folder from the search').click();
    await expect.poll(() => summary(app)).toBe('1 match for “a”');
    await bar.waitFor({ state: 'detached' });
    await results(app).locator('[data-path="C:/Users/ann/a.jpg"]').click();
    await bar.getByTitle('Clear the search and stay in the tree').click();
    await bar.waitFor({ state: 'detached' });
    expect(await box(app).inputValue()).toBe('');
    expect(await selected(app)).toEqual(['C:/Users/ann/a.jpg']);
  });

  it('sorts the results by its columns and opens a result’s menu, showing what failed', async () => {
    const app = await open({
      search_scan: [annA, annFolder, file('C:/report 10', 2000), file('C:/Report 2', 7000)],
      open_file: fail('This item no longer exists. It may have been moved or deleted since the scan.'),
      open_in_explorer: null,
    });
    await scan(app);
    await box(app).fill('r');
    await expect.poll(() => shownPaths(app)).toEqual(['C:/Report 2', 'C:/Users/ann', 'C:/Users/ann/a.jpg', 'C:/report 10']);
    const column = (key: string) => results(app).locator(`[data-column=${key}]`);
    await column('name').click();
    expect(await shownPaths(app)).toEqual(['C:/Users/ann/a.jpg', 'C:/Users/ann', 'C:/Report 2', 'C:/report 10']);
    expect(await column('name').getAttribute('title')).toBe('Sort by name (A to Z / Z to A)');
    // Undated items last in name order, whichever the direction.
    await column('created').click();
    expect(await shownPaths(app)).toEqual(['C:/Users/ann/a.jpg', 'C:/Users/ann', 'C:/Report 2', 'C:/report 10']);
    await column('created').click();
    expect(await shownPaths(app)).toEqual(['C:/Users/ann/a.jpg', 'C:/Users/ann', 'C:/Report 2', 'C:/report 10']);

    await results(app).locator('[data-path="C:/Users/ann"]').click({ button: 'right' });
    expect(await menuEntries(app)).toEqual(['Open folder', 'Open folder in its parent']);
    await chooseEntry(app, 'Open folder in its parent');
    expect(app.bridge.sent('open_in_explorer').map((c) => c.args)).toEqual([{ path: 'C:/Users/ann' }]);
    await results(app).locator('[data-path="C:/Users/ann/a.jpg"]').click({ button: 'right' });
    expect(await menuEntries(app)).toEqual(['Open file', 'Open file in its folder']);
    await chooseEntry(app, 'Open file');
    await expect
      .poll(() => results(app).locator('[data-part=error]').innerText())
      .toBe('This item no longer exists. It may have been moved or deleted since the scan.');
    expect(await app.page.getByRole('menu').count()).toBe(0);
    // The next right-click clears it; Escape closes the menu.
    await results(app).locator('[data-path="C:/Users/ann/a.jpg"]').click({ button: 'right' });
    expect(await results(app).locator('[data-part=error]').count()).toBe(0);
    await app.page.keyboard.press('Escape');
    await app.page.getByRole('menu').waitFor({ state: 'detached' });
  });
  it('draws every one of 500 results, so Tab and find reach the last', async () => {
    const many = Array.from({ length: 500 }, (_, i) => file(`C:/many/f${String(i).padStart(3, '0')}.bin`, 1000 + i));
    const app = await open({ search_scan: many });
    await scan(app);
    await box(app).fill('f');
    await expect.poll(() => summary(app)).toBe('First 500 matches for “f”');
    // The first screen comes with the answer, the rest a frame later.
    await expect.poll(() => results(app).locator('[data-path]').count()).toBe(500);
    const last = results(app).locator('[data-path]').last();
    expect(await last.getAttribute('data-path')).toBe('C:/many/f000.bin');
    expect(await last.innerText()).toContain('f000.bin');
    await last.focus();
    await expect.poll(() => last.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(app.errors).toEqual([]);
  });
});

describe('the row menu', () => {
  it('offers its entries for a file, a folder and several rows, stages one row and copies paths with backslashes', async () => {
    const app = await open({ copy_to_clipboard: null, open_in_explorer: null });
    await scan(app);
    await row(app, 'C:/a.txt').click({ button: 'right' });
    const fileEntries = ['Delete to Recycle Bin', 'Stage for deletion', 'Open in Explorer', 'Copy path', 'Properties'];
    expect(await menuEntries(app)).toEqual(fileEntries);
    await app.page.keyboard.press('Escape');
    await row(app, 'C:/Users').click({ button: 'right' });
    expect(await menuEntries(app)).toEqual([...fileEntries.slice(0, 2), 'Search this folder', ...fileEntries.slice(2)]);
    // A press outside closes it.
    await app.page.mouse.click(5, 700);
    await app.page.getByRole('menu').waitFor({ state: 'detached' });

    await row(app, 'C:/big.iso').click();
    await row(app, 'C:/a.txt').click({ modifiers: ['Shift'] });
    await row(app, 'C:/Users').click({ button: 'right' });
    expect((await menuEntries(app))[0]).toBe('Delete 3 items to Recycle Bin');
    await chooseEntry(app, 'Stage for deletion');
    await expect.poll(() => app.page.locator('[data-view=deletion-queue] [data-path]').count()).toBe(1);
    await row(app, 'C:/Users').click({ button: 'right' });
    expect((await menuEntries(app))[1]).toBe('Remove from queue');
    await chooseEntry(app, 'Delete 3 items to Recycle Bin');
    const dialog = app.page.locator('[data-view=delete-confirm]');
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain('3 items');
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });

    // A right-click outside the selection makes it the only one.
    await row(app, 'C:/b.log').click({ button: 'right' });
    expect(await selected(app)).toEqual(['C:/b.log']);
    expect((await menuEntries(app))[0]).toBe('Delete to Recycle Bin');
    await app.page.keyboard.press('Escape');

    await toggle(app, 'C:/Users');
    await toggle(app, 'C:/Users/ann');
    await row(app, 'C:/Users/ann/a.jpg').click({ button: 'right' });
    await chooseEntry(app, 'Copy path');
    await row(app, 'C:/Users/ann/a.jpg').click({ button: 'right' });
    await chooseEntry(app, 'Open in Explorer');
    await expect.poll(() => app.bridge.sent('open_in_explorer').length).toBe(1);
    expect(app.bridge.sent('copy_to_clipboard', 'open_in_explorer').map((c) => [c.cmd, c.args])).toEqual([
      ['copy_to_clipboard', { text: 'C:\\Users\\ann\\a.jpg' }],
      ['open_in_explorer', { path: 'C:/Users/ann/a.jpg' }],
    ]);
    expect(app.errors).toEqual([]);
  });

  it('gives an entry that its width cuts its whole text as its tooltip, and none to the others', async () => {
    const app = await open();
    await scan(app);
    await row(app, 'C:/Users').click();
    await row(app, 'C:/b.log').click({ modifiers: ['Shift'] });
    await row(app, 'C:/a.txt').click({ button: 'right' });
    const entries = await app.page
      .getByRole('menu')
      .getByRole('menuitem')
      .evaluateAll((items) =>
        items.map((item) => {
          const text = item.querySelector('span')!;
          return [text.textContent, text.scrollWidth > text.clientWidth, text.getAttribute('title')];
        }),
      );
    expect(entries[0]).toEqual(['Delete 3 items to Recycle Bin', true, 'Delete 3 items to Recycle Bin']);
    expect(entries.slice(1)).toEqual([
      ['Stage for deletion', false, null],
      ['Open in Explorer', false, null],
      ['Copy path', false, null],
      ['Properties', false, null],
    ]);
  });

  it('keeps the menu inside the window near its edges', async () => {
    const app = await open();
    await scan(app);
    await app.page.setViewportSize({ width: 500, height: 400 });
    const at = (await row(app, 'C:/Windows').boundingBox())!;
    await app.page.mouse.click(295, at.y + 4, { button: 'right' });
    const place = await app.page.getByRole('menu').boundingBox();
    expect(place).toMatchObject({ x: 500 - 220, y: 400 - 290 });
  });

  it.each([
    [
      'a file',
      'C:/a.txt',
      [
        ['Name', 'a.txt'],
        ['Path', 'C:\\a.txt'],
        ['Size', '5.0 KB (5,120 bytes)'],
        ['Type', 'Documents (.txt)'],
        ['Created', '-'],
        ['Accessed', '-'],
        ['Modified', 'Sep 13, 2020, 12:26 PM'],
        ['Attributes', 'None'],
      ],
    ],
    [
      'a folder',
      'C:/Users',
      [
        ['Name', 'Users'],
        ['Path', 'C:\\Users'],
        ['Size', '7.9 KB (8,120 bytes)'],
        ['Files', '3'],
        ['Subfolders', '1'],
        ['Modified', '-'],
      ],
    ],
    [
      'the drive',
      'C:/',
      [
        ['Name', 'C:/'],
        ['Path', 'C:\\'],
        ['Size', '11.0 GB (11,811,174,304 bytes)'],
        ['Files', '7'],
        ['Subfolders', '3'],
        ['Modified', '-'],
      ],
    ],
  ])('shows the properties of %s', async (_, path, expected) => {
    const app = await open();
    await scan(app);
    await row(app, path).click({ button: 'right' });
    await chooseEntry(app, 'Properties');
    const dialog = app.page.locator('[data-view=properties]');
    const shown = await dialog
      .locator('[data-property]')
      .evaluateAll((rows) => rows.map((r) => [r.querySelector('dt')!.textContent, r.querySelector('dd')!.textContent]));
    expect(shown).toEqual(expected);
    expect(await dialog.getByRole('heading').innerText()).toBe('Properties');
    // Clicks inside keep it; the dark layer closes it.
    await dialog.locator('dd').first().click();
    expect(await dialog.count()).toBe(1);
    await app.page.mouse.click(5, 400);
    await dialog.waitFor({ state: 'detached' });
  });
});
