// Thousands of files through the real window: a folder of 5,000 files
// selected with Shift+End, staged, and committed to the test's own trash
// (under its temporary data folder and home); they leave the disk, the tree,
// the status bar and Largest Files.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { digits, makeHome, pickDrive, startSession, until, waitForStartPage } from '../lib/harness.js';

const count = 5000;
const name = (i) => `f${String(i).padStart(4, '0')}.bin`;

const rowOf = (driver, path) =>
  driver.executeScript(
    "return [...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === arguments[0]) ?? null",
    path,
  );
const text = (driver, css) => driver.executeScript('return document.querySelector(arguments[0])?.innerText ?? null', css);
const button = (driver, label) =>
  driver.executeScript("return [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === arguments[0]) ?? null", label);

describe('thousands of files in the window', () => {
  test(`selects, stages and trashes ${count} files`, async () => {
    const home = makeHome();
    home.env.HOME = join(home.root, 'home');
    mkdirSync(home.env.HOME, { recursive: true });
    rmSync(join(home.drive, 'hello.txt'));
    const many = join(home.drive, 'many');
    mkdirSync(many);
    // Sizes grow with the number, so the tree lists them largest first.
    for (let i = 0; i < count; i += 1) writeFileSync(join(many, name(i)), 'x'.repeat(10 + i));
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await pickDrive(driver);
      await until(() => rowOf(driver, 'C:/many'), 30000, 'the tree');
      assert.match(digits(await text(driver, '[data-view=status-bar] [data-part=left]')), new RegExp(`^${count} files\\n`));

      await (await rowOf(driver, 'C:/many')).findElement({ css: '.tree-toggle' }).click();
      const first = `C:/many/${name(count - 1)}`;
      await until(() => rowOf(driver, first), 15000, 'the folder’s rows');
      await (await rowOf(driver, first)).click();
      await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.END).keyUp(Key.SHIFT).perform();
      // The button's words fold away in a narrow window; its count stays.
      const stage = () => driver.findElement({ css: '[data-part=selection] button[title="Add the selected items to the deletion queue"]' });
      await until(async () => (await (await stage()).getText()).endsWith(`(${count})`), 15000, 'the selection’s count');
      await (await stage()).click();
      await until(
        async () => (await text(driver, '[data-view=deletion-queue] [data-part=count]')) === String(count),
        30000,
        'the queue',
      );

      await (await button(driver, 'Commit Deletions')).click();
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=delete-confirm] input[type=text]')"), 10000, 'the dialog');
      await driver.findElement({ css: '[data-view=delete-confirm] input[type=text]' }).sendKeys('Crk Q locb');
      await driver.findElement({ css: '[data-view=delete-confirm] [data-part=confirm]' }).click();
      await until(() => driver.executeScript("return !document.querySelector('[data-view=deletion-queue]')"), 60000, 'the queue to empty');

      // In the trash of this test's own data folder, gone from the drive.
      const trash = join(home.env.XDG_DATA_HOME, 'Trash', 'files');
      assert.equal(readdirSync(trash).length, count);
      assert.deepEqual(readdirSync(many), []);
      assert.equal(existsSync(join(trash, name(0))), true);
      // Gone from the tree, the status bar and Largest Files.
      assert.equal(await rowOf(driver, first), null);
      assert.match(await text(driver, '[data-view=status-bar] [data-part=left]'), /^0 files\n/);
      await driver.executeScript(
        "[...document.querySelectorAll('[data-view=heatmap-panel] [role=tab]')].find((t) => t.innerText.trim() === 'Largest Files').click()",
      );
      await until(async () => (await text(driver, '[data-view=largest-files]'))?.includes('No files found.'), 15000, 'an empty Largest Files');
    } finally {
      await session.quit();
    }
  });
});
