import { describe, expect, it } from 'vitest';
import { file } from '../test-support/records';
import { deferred, fail, type Answer } from '../test-support/standin';
import type { DeleteResult } from '../src/shared/types';
import { startAnswers } from './lib/answers';
import { usePageBrowser, type OpenPage } from './lib/page';
import { row, scan, scanAnswers, toggle } from './lib/tree';

const browser = usePageBrowser();
const open = (more: Record<string, Answer> = {}) => browser.open({ ...startAnswers(), ...scanAnswers(), ...more });

// Every path succeeds unless listed with its error.
const outcomes =
  (errors: Record<string, string> = {}) =>
  ({ paths }: Record<string, unknown>): DeleteResult => ({
    outcomes: (paths as string[]).map((path) => ({ path, success: !errors[path], error: errors[path] ?? null })),
    totalFreed: 0,
  });

const dialog = (app: OpenPage) => app.page.locator('[data-view=delete-confirm]');
const confirmButton = (app: OpenPage) => dialog(app).locator('[data-part=confirm]');
const deletes = (app: OpenPage) => app.bridge.sent('delete_to_recycle_bin', 'delete_permanently').map((c) => [c.cmd, c.args]);
const statusLeft = (app: OpenPage) => app.page.locator('[data-view=status-bar] [data-part=left]').innerText();

async function select(app: OpenPage, ...paths: string[]) {
  await row(app, paths[0]!).click();
  for (const p of paths.slice(1)) await row(app, p).click({ modifiers: ['Control'] });
}

describe('deleting from the tree and the toolbar', () => {
  it('the Delete key sends the selection to the bin with its confirmation, then prunes and updates the tree', async () => {
    const app = await open({ delete_to_recycle_bin: outcomes() });
    await scan(app);
    expect(await statusLeft(app)).toMatch(/^7 files\n/);
    await select(app, 'C:/a.txt');
    await app.page.keyboard.press('Delete');
    await dialog(app).waitFor();
    const text = await dialog(app).innerText();
    expect(text).toContain('Delete to Recycle Bin');
    expect(text).toContain('Delete a.txt?');
    expect(text).toContain('You can restore these from the Recycle Bin.');
    expect(await dialog(app).locator('[data-part=total]').innerText()).toBe('5.0 KB');
    await confirmButton(app).click();
    await expect.poll(() => dialog(app).count()).toBe(0);
    expect(deletes(app)).toEqual([['delete_to_recycle_bin', { paths: ['C:/a.txt'], confirmation: 'User confirmed in the delete dialog (1 item, 5.0 KB)' }]]);
    expect(app.bridge.sent('prune_cache').map((c) => c.args)).toEqual([{ driveLetter: 'C', paths: ['C:/a.txt'] }]);
    expect(await row(app, 'C:/a.txt').count()).toBe(0);
    expect(await statusLeft(app)).toMatch(/^6 files\n/);
  });

  it('the Delete key typed into the search box edits its text and opens no dialog', async () => {
    const app = await open({ search_scan: [file('C:/a.txt', 5120, { extension: 'txt', category: 'document' })] });
    await scan(app);
    const box = app.page.locator('#quillvane-search-input');
    // A result shown in the tree: the box keeps its text while the tree is back.
    await box.fill('a');
    await app.page.locator('[data-view=search-results] [data-path="C:/a.txt"]').click();
    await row(app, 'C:/a.txt').waitFor();
    await box.click();
    await app.page.keyboard.press('Home');
    await app.page.keyboard.press('Delete');
    expect(await box.inputValue()).toBe('');
    await app.settle();
    expect(await dialog(app).count()).toBe(0);
    expect(await row(app, 'C:/a.txt').getAttribute('aria-selected')).toBe('true');
    // Outside a text field the same key acts on the selection.
    await app.page.locator('[data-view=status-bar]').click();
    await app.page.keyboard.press('Delete');
    await dialog(app).waitFor();
    expect(await dialog(app).innerText()).toContain('Delete a.txt?');
  });

  it.each([
    [
      'permanent, from the toolbar',
      'C:/b.log',
      'Permanently Delete (1)',
      'delete_permanently',
      'User typed "Crk Q locb" (1 item, 700 B; permanent)',
      'This cannot be undone.',
    ],
    [
      'large, to the bin',
      'C:/big.iso',
      'Recycle Bin (1)',
      'delete_to_recycle_bin',
      'User typed "Crk Q locb" (1 item, 11.0 GB; over 10 GB)',
      'This is a large delete or includes system locations.',
    ],
  ])('%s: the phrase must be typed first', async (_, path, button, cmd, confirmation, warning) => {
    const app = await open({ [cmd]: outcomes() });
    await scan(app);
    await select(app, path);
    await app.page.getByRole('button', { name: button }).click();
    await dialog(app).waitFor();
    expect(await dialog(app).innerText()).toContain(warning);
    expect(await confirmButton(app).getAttribute('aria-disabled')).toBe('true');
    expect(await confirmButton(app).getAttribute('title')).toBe('Type "Crk Q locb" first');
    const phrase = app.page.getByLabel('Type Crk Q locb to confirm');
    expect(await phrase.evaluate((e) => e === document.activeElement)).toBe(true);
    await phrase.fill('Crk Q locb.');
    await confirmButton(app).click({ force: true });
    expect(deletes(app)).toEqual([]);
    await phrase.fill('  crk q LOCB ');
    expect(await confirmButton(app).getAttribute('aria-disabled')).toBe('false');
    await confirmButton(app).click();
    await expect.poll(() => deletes(app)).toEqual([[cmd, { paths: [path], confirmation }]]);
    await expect.poll(() => row(app, path).count()).toBe(0);
  });

  // Blanks typed while the checkbox has the focus would switch the mode.
  it.each([
    ['a small file, ticked by its words', 'C:/a.txt', 'words'],
    ['a small file, ticked by its square', 'C:/a.txt', 'square'],
    ['a small file, ticked by the keyboard', 'C:/a.txt', 'keyboard'],
    ['a large file, whose phrase is shown already, ticked by its words', 'C:/big.iso', 'words'],
    ['a large file, ticked by the keyboard', 'C:/big.iso', 'keyboard'],
  ])('%s: the phrase box has the focus and the typed phrase leaves the mode as it is', async (_, path, how) => {
    const app = await open({ delete_permanently: outcomes() });
    await scan(app);
    await select(app, path);
    await app.page.keyboard.press('Delete');
    await dialog(app).waitFor();
    const option = dialog(app).getByRole('checkbox', { name: 'Permanently delete (bypass Recycle Bin)' });
    if (how === 'words') await dialog(app).getByText('Permanently delete (bypass Recycle Bin)').click();
    else if (how === 'square') await option.click();
    else {
      await option.focus();
      await app.page.keyboard.press('Space');
    }
    expect(await option.isChecked()).toBe(true);
    const phrase = app.page.getByLabel('Type Crk Q locb to confirm');
    await expect.poll(() => phrase.evaluate((e) => e === document.activeElement)).toBe(true);
    await app.page.keyboard.type('Crk Q locb');
    expect(await phrase.inputValue()).toBe('Crk Q locb');
    expect(await option.isChecked()).toBe(true);
    expect(await confirmButton(app).getAttribute('aria-disabled')).toBe('false');
    await confirmButton(app).click();
    await expect.poll(() => deletes(app).map(([cmd]) => cmd)).toEqual(['delete_permanently']);
  });

  it('gives the phrase box the focus back when the deletion failed', async () => {
    const app = await open({ delete_to_recycle_bin: () => fail('The trash is full.') });
    await scan(app);
    await select(app, 'C:/big.iso');
    await app.page.keyboard.press('Delete');
    const phrase = app.page.getByLabel('Type Crk Q locb to confirm');
    await phrase.fill('Crk Q locb');
    await confirmButton(app).click();
    await dialog(app).getByRole('alert').waitFor();
    expect(await dialog(app).getByRole('alert').innerText()).toBe('The trash is full.');
    await expect.poll(() => phrase.evaluate((e) => e === document.activeElement)).toBe(true);
  });

  it('warns about system locations and asks for the phrase', async () => {
    const app = await open({ delete_to_recycle_bin: outcomes() });
    await scan(app);
    await toggle(app, 'C:/Windows');
    await select(app, 'C:/Windows/system.dll');
    await app.page.keyboard.press('Delete');
    await dialog(app).locator('[data-part=system]').waitFor();
    expect(await dialog(app).locator('[data-part=system]').innerText()).toBe(
      'This includes protected system locations. Deleting them may make Windows or installed programs unstable.',
    );
    await app.page.getByLabel('Type Crk Q locb to confirm').fill('Crk Q locb');
    await confirmButton(app).click();
    await expect.poll(() => deletes(app)).toEqual([
      ['delete_to_recycle_bin', { paths: ['C:/Windows/system.dll'], confirmation: 'User typed "Crk Q locb" (1 item, 300 B; includes system locations)' }],
    ]);
  });

  it('a partial failure keeps the dialog open with its line, and applies the successes', async () => {
    const app = await open({ delete_to_recycle_bin: outcomes({ 'C:/b.log': 'Access is denied.' }) });
    await scan(app);
    await select(app, 'C:/a.txt', 'C:/b.log');
    await app.page.keyboard.press('Delete');
    expect(await dialog(app).locator('[data-part=question]').innerText()).toBe('Delete 2 items?');
    await confirmButton(app).click();
    await dialog(app).getByRole('alert').waitFor();
    expect(await dialog(app).getByRole('alert').innerText()).toBe('C:/b.log: Access is denied.');
    expect(await row(app, 'C:/a.txt').count()).toBe(0);
    expect(await row(app, 'C:/b.log').count()).toBe(1);
    expect(app.bridge.sent('prune_cache').map((c) => c.args)).toEqual([{ driveLetter: 'C', paths: ['C:/a.txt'] }]);
    await dialog(app).getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => dialog(app).count()).toBe(0);
  });
});

describe('the deletion queue', () => {
  it('commits items of two drives: each drive pruned and marked, both saved on closing', async () => {
    const app = await open({ delete_to_recycle_bin: outcomes() });
    await scan(app);
    await select(app, 'C:/a.txt');
    await app.page.getByRole('button', { name: 'Stage for Deletion (1)' }).click();
    await app.page.getByRole('button', { name: 'Drives' }).click();
    await scan(app, 'D');
    await select(app, 'D:/old.zip');
    await app.page.getByRole('button', { name: 'Stage for Deletion (1)' }).click();
    const queue = app.page.locator('[data-view=deletion-queue]');
    expect(await queue.locator('[data-part=count]').innerText()).toBe('2');
    expect(await queue.locator('[data-part=queue-items] li').allInnerTexts()).toEqual([
      'a.txt\nC:\\a.txt\n5.0 KB',
      'old.zip\nD:\\old.zip\n3.9 KB',
    ]);
    expect(await row(app, 'D:/old.zip').getAttribute('class')).toContain('tree-staged');
    await queue.getByRole('button', { name: 'Commit Deletions' }).click();
    await confirmButton(app).click();
    await expect.poll(() => queue.count()).toBe(0);
    expect(deletes(app)).toEqual([
      ['delete_to_recycle_bin', { paths: ['C:/a.txt', 'D:/old.zip'], confirmation: 'User confirmed in the delete dialog (2 items, 8.9 KB)' }],
    ]);
    expect(app.bridge.sent('prune_cache').map((c) => c.args)).toEqual([
      { driveLetter: 'C', paths: ['C:/a.txt'] },
      { driveLetter: 'D', paths: ['D:/old.zip'] },
    ]);
    expect(await row(app, 'D:/old.zip').count()).toBe(0);
    await app.bridge.requestClose();
    await app.page.getByRole('button', { name: 'Save snapshot and close' }).click();
    await expect.poll(() => app.bridge.closed()).toBe(true);
    expect(app.bridge.sent('save_snapshot').map((c) => c.args)).toEqual([{ driveLetter: 'C' }, { driveLetter: 'D' }]);
  });

  it('a failed save on closing keeps the window and the dialog, says which drive, and keeps it marked', async () => {
    const app = await open({
      delete_to_recycle_bin: outcomes(),
      save_snapshot: ({ driveLetter }) => (driveLetter === 'C' ? fail('No space left on device') : null),
    });
    for (const [letter, path] of [
      ['C', 'C:/a.txt'],
      ['D', 'D:/old.zip'],
    ] as const) {
      if (letter === 'D') await app.page.getByRole('button', { name: 'Drives' }).click();
      await scan(app, letter);
      await select(app, path);
      await app.page.keyboard.press('Delete');
      await confirmButton(app).click();
      await expect.poll(() => row(app, path).count()).toBe(0);
    }
    await app.bridge.requestClose();
    const closing = app.page.locator('[data-view=save-before-close]');
    await closing.getByRole('button', { name: 'Save snapshot and close' }).click();
    await closing.getByRole('alert').waitFor();
    expect(await closing.getByRole('alert').innerText()).toBe('C: No space left on device');
    expect(app.bridge.sent('save_snapshot').map((c) => c.args)).toEqual([{ driveLetter: 'C' }, { driveLetter: 'D' }]);
    expect(app.bridge.names('plugin:window|destroy')).toEqual([]);
    expect(await app.bridge.closed()).toBe(false);
    expect(await closing.getByRole('button', { name: 'Save snapshot and close' }).isEnabled()).toBe(true);

    // Only C is still marked: a second try saves it alone, then the window closes.
    app.bridge.on('save_snapshot', null);
    await closing.getByRole('button', { name: 'Save snapshot and close' }).click();
    await expect.poll(() => app.bridge.closed()).toBe(true);
    expect(app.bridge.sent('save_snapshot').map((c) => c.args.driveLetter)).toEqual(['C', 'D', 'C']);
    expect(app.bridge.names('plugin:window|destroy')).toEqual(['plugin:window|destroy']);
  });

  it('a folder opened while a prune is pending is asked for only after it answered', async () => {
    const prune = deferred();
    const app = await open({ delete_to_recycle_bin: outcomes(), prune_cache: () => prune.promise });
    await scan(app);
    await select(app, 'C:/a.txt');
    await app.page.keyboard.press('Delete');
    await confirmButton(app).click();
    await expect.poll(() => app.bridge.names('prune_cache')).toEqual(['prune_cache']);
    await toggle(app, 'C:/Users');
    await app.settle();
    expect(app.bridge.names('get_folder_children')).toEqual([]);
    prune.resolve([]);
    await row(app, 'C:/Users/ann').waitFor();
    expect(app.bridge.names('prune_cache', 'get_folder_children')).toEqual(['prune_cache', 'get_folder_children']);
  });

  it('a close asked for while a deletion runs is handled once it and its prune have ended', async () => {
    const deletion = deferred();
    const prune = deferred();
    const app = await open({ delete_to_recycle_bin: () => deletion.promise, prune_cache: () => prune.promise });
    await scan(app);
    await select(app, 'C:/a.txt');
    await app.page.keyboard.press('Delete');
    await confirmButton(app).click();
    await expect.poll(() => app.bridge.names('delete_to_recycle_bin')).toEqual(['delete_to_recycle_bin']);
    await app.bridge.requestClose();
    await app.bridge.requestClose();
    await app.settle();
    expect(await app.bridge.closed()).toBe(false);
    expect(await app.page.getByText('Save changes before closing?').count()).toBe(0);
    deletion.resolve(outcomes()({ paths: ['C:/a.txt'] }));
    await expect.poll(() => app.bridge.names('prune_cache')).toEqual(['prune_cache']);
    await app.settle();
    expect(await app.page.getByText('Save changes before closing?').count()).toBe(0);
    prune.resolve([]);
    await app.page.getByText('Save changes before closing?').waitFor();
    expect(await app.bridge.closed()).toBe(false);
    expect(app.bridge.names('plugin:window|destroy')).toEqual([]);
  });
});
