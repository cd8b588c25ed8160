// The duplicates tab through the real window on a drive with known groups
// of identical files: the search finds them, a copy staged from the row menu
// is deleted through the queue, and the report drops it; the next run shows
// the saved report, without that copy, beside the previous scan. Copies
// deleted from folders the tree never opened leave every total on screen.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { digits, makeHome, pickDrive, pressButtonIn, pressDialogButton, screenshot, startSession, until, waitForStartPage } from '../lib/harness.js';

const photo = Buffer.alloc(40000, 7);
const clip = Buffer.alloc(20000, 3);

// Files by their paths below the drive's folder.
function writeFiles(root, files) {
  for (const [rel, bytes] of files) {
    mkdirSync(join(root, rel, '..'), { recursive: true });
    writeFileSync(join(root, rel), bytes);
  }
}

// Three copies of one photo, two of one clip, and a file alike only in size.
function fillDrive(root) {
  writeFiles(root, [
    ['a/photo.jpg', photo],
    ['b/photo.jpg', photo],
    ['c/copy of photo.jpg', photo],
    ['a/clip.mp4', clip],
    ['b/clip.mp4', clip],
    ['b/other.mp4', Buffer.alloc(20000, 4)],
  ]);
}

const view = '[data-view=duplicates]';
// The groups in report order, each group's paths sorted (the finder keeps
// the order its walk met them in).
const groups = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll('${view} [data-part=group]')].map((g) =>
       [...g.querySelectorAll('[data-path]')].map((r) => r.dataset.path).sort())`,
  );
// The duplicates tab, a search of "All sizes" (the fixtures' files are
// smaller than 1 MB) and its report drawn.
async function findAllSizes(driver) {
  await until(() => driver.executeScript("return !!document.querySelector('[data-view=heatmap-panel] [data-tab=duplicates]')"), 30000, 'the panel');
  await driver.executeScript("document.querySelector('[data-view=heatmap-panel] [data-tab=duplicates]').click()");
  await until(() => driver.executeScript(`return !!document.querySelector('${view}')`), 30000, 'the duplicates tab');
  await driver.executeScript(
    `const s = document.querySelector('${view} select');
     s.value = '0';
     s.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await driver.findElement({ css: `${view} [data-part=search]` }).click();
  await until(() => driver.executeScript(`return !!document.querySelector('${view} [data-part=groups]')`), 30000, 'the report');
}
const summary = async (driver) =>
  digits(await driver.executeScript(`return document.querySelector('${view} [data-part=summary]').innerText.trim()`));

describe('duplicates in the window', () => {
  test('finds the groups, drops a copy once it is deleted, and shows the saved report with the previous scan', { timeout: 120000 }, async () => {
    const home = makeHome();
    fillDrive(home.drive);
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await pickDrive(driver);
      await findAllSizes(driver);
      assert.deepEqual(await groups(driver), [
        ['C:/a/photo.jpg', 'C:/b/photo.jpg', 'C:/c/copy of photo.jpg'],
        ['C:/a/clip.mp4', 'C:/b/clip.mp4'],
      ]);
      assert.match(await summary(driver), /^2 groups · 97\.7 KB reclaimable · 3 redundant files/);

      // A copy of the photo staged from its menu, then deleted through the queue.
      const copy = await driver.findElement({ css: `${view} [data-path="C:/b/photo.jpg"] button` });
      await driver.actions().contextClick(copy).perform();
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=duplicate-menu]')"), 5000, 'the menu');
      await screenshot(driver, 'duplicates.png');
      await pressButtonIn(driver, '[data-view=duplicate-menu]', 'Stage for deletion');
      await until(
        () => driver.executeScript(`return !!document.querySelector('${view} [data-path="C:/b/photo.jpg"] [data-part=staged]')`),
        5000,
        'the Staged badge',
      );
      await pressButtonIn(driver, '[data-view=deletion-queue]', 'Commit Deletions');
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=delete-confirm] [data-part=confirm]')"), 5000, 'the dialog');
      await driver.findElement({ css: '[data-view=delete-confirm] [data-part=confirm]' }).click();
      await until(async () => !existsSync(join(home.drive, 'b', 'photo.jpg')), 15000, 'the copy to go');

      await until(async () => (await groups(driver))[0]?.length === 2, 10000, 'the report to drop it');
      assert.deepEqual((await groups(driver))[0], ['C:/a/photo.jpg', 'C:/c/copy of photo.jpg']);
      assert.match(await summary(driver), /^2 groups · 58\.6 KB reclaimable · 2 redundant files/);
      assert.equal(await driver.executeScript(`return document.querySelector('${view} [data-part=stale]')`), null);
    } finally {
      await session.quit();
    }

    // The back end's saved report followed the deletion; loading the previous
    // scan brings it back with its settings.
    const second = await startSession(home);
    try {
      const { driver } = second;
      await waitForStartPage(driver);
      await pickDrive(driver);
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=previous-scan]')"), 10000, 'the previous-scan dialog');
      await pressDialogButton(driver, 'Load previous scan');
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=heatmap-panel] [data-tab=duplicates]')"), 30000, 'the panel');
      await driver.executeScript("document.querySelector('[data-view=heatmap-panel] [data-tab=duplicates]').click()");
      await until(() => driver.executeScript(`return !!document.querySelector('${view} [data-part=groups]')`), 30000, 'the saved report');
      assert.deepEqual(await groups(driver), [
        ['C:/a/photo.jpg', 'C:/c/copy of photo.jpg'],
        ['C:/a/clip.mp4', 'C:/b/clip.mp4'],
      ]);
      assert.match(await summary(driver), /^2 groups · 58\.6 KB reclaimable · 2 redundant files/);
      assert.equal(await driver.executeScript(`return document.querySelector('${view} select').value`), '0');
      assert.equal(await driver.executeScript(`return document.querySelector('${view} [data-part=search]').innerText.trim()`), 'Rescan');
      assert.equal(await driver.executeScript(`return document.querySelector('${view} [data-part=stale]')`), null);
    } finally {
      await second.quit();
    }
  });

  test('copies deleted from folders the tree never opened leave the totals, the status bar and the file types', { timeout: 120000 }, async () => {
    const home = makeHome();
    // C:/a is opened, C:/a/deep and C:/b never are; C:/keep holds the copies
    // that stay, beside the home's hello.txt.
    writeFiles(home.drive, [
      ['keep/photo.jpg', photo],
      ['keep/clip.mp4', clip],
      ['a/deep/photo.jpg', photo],
      ['a/note.txt', Buffer.alloc(100, 1)],
      ['b/photo.jpg', photo],
      ['b/clip.mp4', clip],
    ]);
    const gone = ['C:/a/deep/photo.jpg', 'C:/b/photo.jpg', 'C:/b/clip.mp4'];
    const session = await startSession(home);
    try {
      const { driver } = session;
      const rowSize = (path) =>
        driver.executeScript(
          "const r = [...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === arguments[0]); return r ? r.querySelector('.tree-size').innerText.trim() : null",
          path,
        );
      const status = async () => digits(await driver.executeScript("return document.querySelector('[data-view=status-bar] [data-part=left]').innerText"));
      const legend = () =>
        driver.executeScript(
          `return Object.fromEntries([...document.querySelectorAll('[data-view=file-type-breakdown] [data-part=legend] [data-category]')]
             .map((b) => [b.dataset.category, b.querySelector('.font-mono').innerText.trim()]))`,
        );
      await waitForStartPage(driver);
      await pickDrive(driver);
      await until(async () => (await rowSize('C:/a')) !== null, 30000, 'the tree');
      await driver.executeScript(
        "[...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === 'C:/a').querySelector('.tree-toggle').click()",
      );
      await until(async () => (await rowSize('C:/a/deep')) !== null, 10000, 'C:/a opened');
      assert.deepEqual([await rowSize('C:/'), await rowSize('C:/a'), await rowSize('C:/a/deep'), await rowSize('C:/b')], ['156.4 KB', '39.2 KB', '39.1 KB', '58.6 KB']);
      assert.match(await status(), /^7 files\n4 folders\n156\.4 KB scanned/);
      await until(async () => Object.keys(await legend()).length > 0, 10000, 'the file types');
      assert.deepEqual(await legend(), { video: '39.1 KB', image: '117.2 KB', document: '105 B' });

      await findAllSizes(driver);
      await pressButtonIn(driver, view, 'Select Duplicates');
      await driver.executeScript(
        `for (const p of arguments[0]) document.querySelector('${view} [data-path="' + p + '"] input[type=checkbox]').click();`,
        gone,
      );
      await until(() => driver.executeScript(`return [...document.querySelectorAll('${view} button')].some((b) => b.innerText.trim().startsWith('Stage 3'))`), 5000, 'three ticked');
      await driver.executeScript(`[...document.querySelectorAll('${view} button')].find((b) => b.innerText.trim().startsWith('Stage 3')).click()`);
      await pressButtonIn(driver, '[data-view=deletion-queue]', 'Commit Deletions');
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=delete-confirm] [data-part=confirm]')"), 5000, 'the dialog');
      await driver.findElement({ css: '[data-view=delete-confirm] [data-part=confirm]' }).click();
      await until(async () => gone.every((p) => !existsSync(join(home.drive, p.slice(3)))), 15000, 'the copies to go');

      await until(async () => (await rowSize('C:/b')) === '0 B', 15000, 'the unopened folder’s total');
      assert.deepEqual([await rowSize('C:/'), await rowSize('C:/a'), await rowSize('C:/a/deep')], ['58.7 KB', '100 B', '0 B']);
      assert.match(await status(), /^4 files\n4 folders\n58\.7 KB scanned/);
      await driver.executeScript("document.querySelector('[data-view=heatmap-panel] [data-tab=overview]').click()");
      await until(async () => Object.keys(await legend()).length > 0, 10000, 'the file types');
      assert.deepEqual(await legend(), { video: '19.5 KB', image: '39.1 KB', document: '105 B' });
      // A folder never opened that lost everything opens empty.
      await driver.executeScript(
        "[...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === 'C:/a/deep').querySelector('.tree-toggle')?.click()",
      );
      await screenshot(driver, 'duplicates-deleted-unopened.png');
    } finally {
      await session.quit();
    }
  });
});
