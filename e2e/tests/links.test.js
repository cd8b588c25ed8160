// A file of two links through the real window: the link that holds its
// blocks is deleted, and the other link, its folder, the root, the file
// types and the drive's figures show what the disk holds; then the last link
// goes, and a new scan shows the same sizes on disk.
import assert from 'node:assert/strict';
import { existsSync, linkSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeHome, pickDrive, screenshot, startSession, until, waitForStartPage } from '../lib/harness.js';

// A row's size on disk.
const rowSize = (driver, path) =>
  driver.executeScript(
    "const r = [...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === arguments[0]); return r ? r.querySelector('.tree-disk').innerText.trim() : null",
    path,
  );
const rowOf = (driver, path) =>
  driver.executeScript(
    "return [...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === arguments[0]) ?? null",
    path,
  );
const legend = (driver) =>
  driver.executeScript(
    `return Object.fromEntries([...document.querySelectorAll('[data-view=file-type-breakdown] [data-part=legend] [data-category]')]
       .map((b) => [b.dataset.category, b.querySelector('.font-mono').innerText.trim()]))`,
  );
const driveFigures = (driver) => driver.executeScript("return document.querySelector('[data-view=status-bar] [data-part=right] span').innerText.trim()");

async function open(driver, path) {
  await (await rowOf(driver, path)).findElement({ css: '.tree-toggle' }).click();
  await until(() => driver.executeScript(`return !!document.querySelector('[data-view=tree] [data-path^="${path}/"]')`), 10000, `${path} opened`);
}

// Deletes one row for good behind the typed phrase.
async function deleteRow(driver, path) {
  await (await rowOf(driver, path)).click();
  await driver.actions().sendKeys(Key.DELETE).perform();
  await until(() => driver.executeScript("return !!document.querySelector('[data-view=delete-confirm] [data-part=confirm]')"), 10000, 'the dialog');
  await driver.findElement({ css: '[data-view=delete-confirm] input[type=checkbox]' }).click();
  await driver.findElement({ css: '[data-view=delete-confirm] input[type=text]' }).sendKeys('Crk Q locb');
  await driver.findElement({ css: '[data-view=delete-confirm] [data-part=confirm]' }).click();
  await until(() => driver.executeScript("return !document.querySelector('[data-view=delete-confirm]')"), 15000, 'the deletion');
}

describe('a file of several links in the window', () => {
  test('its blocks move to the link left when the one holding them is deleted, and leave with the last', { timeout: 120000 }, async () => {
    const home = makeHome();
    // C:/a holds a little more, so its link comes first and holds the blocks.
    mkdirSync(join(home.drive, 'a'));
    mkdirSync(join(home.drive, 'b'));
    writeFileSync(join(home.drive, 'a', 'big.bin'), Buffer.alloc(4 * 1024 * 1024, 1));
    writeFileSync(join(home.drive, 'a', 'note.txt'), 'x'.repeat(100));
    linkSync(join(home.drive, 'a', 'big.bin'), join(home.drive, 'b', 'big-link.bin'));
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await pickDrive(driver);
      await until(() => rowOf(driver, 'C:/b'), 30000, 'the tree');
      await driver.executeScript("[...document.querySelectorAll('[data-part=size-switch] button')].find((b) => b.innerText.trim() === 'On disk').click()");
      await open(driver, 'C:/a');
      await open(driver, 'C:/b');
      await until(async () => Object.keys(await legend(driver)).length > 0, 10000, 'the file types');
      const blocks = await rowSize(driver, 'C:/a/big.bin');
      assert.equal(blocks, '4.0 MB');
      assert.deepEqual([await rowSize(driver, 'C:/b'), await rowSize(driver, 'C:/b/big-link.bin')], ['0 B', '0 B']);
      const root = await rowSize(driver, 'C:/');
      const types = await legend(driver);
      const figures = await driveFigures(driver);

      await deleteRow(driver, 'C:/a/big.bin');
      assert.equal(existsSync(join(home.drive, 'a', 'big.bin')), false);
      await until(async () => (await rowSize(driver, 'C:/b/big-link.bin')) === blocks, 15000, 'the link left to show the blocks');
      assert.equal(await rowSize(driver, 'C:/b'), blocks);
      assert.equal(await rowSize(driver, 'C:/'), root);
      assert.deepEqual(await legend(driver), types);
      // Nothing left the disk: its used and free bytes stay.
      assert.equal(await driveFigures(driver), figures);
      await screenshot(driver, 'links-moved.png');

      await deleteRow(driver, 'C:/b/big-link.bin');
      await until(async () => (await rowOf(driver, 'C:/b/big-link.bin')) === null, 15000, 'the last link to go');
      assert.equal(await rowSize(driver, 'C:/b'), '0 B');
      const after = { root: await rowSize(driver, 'C:/'), a: await rowSize(driver, 'C:/a'), types: await legend(driver) };
      assert.notEqual(after.root, root);

      // A new scan of the drive shows what the window showed.
      await driver.executeScript("document.querySelector('[title=\"Rescan this drive\"]').click()");
      await until(async () => (await rowOf(driver, 'C:/a/note.txt')) === null && (await rowSize(driver, 'C:/b')) !== null, 30000, 'the new scan');
      await until(async () => Object.keys(await legend(driver)).length > 0, 10000, 'the file types');
      assert.deepEqual({ root: await rowSize(driver, 'C:/'), a: await rowSize(driver, 'C:/a'), types: await legend(driver) }, after);
      assert.equal(await rowSize(driver, 'C:/b'), '0 B');
    } finally {
      await session.quit();
    }
  });
});
