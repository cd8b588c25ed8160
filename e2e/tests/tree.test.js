// The folder tree and a permanent deletion through the real window on a
// fixture drive: folders opened and closed, a range selected, the Delete key,
// the typed phrase, the files gone from the disk, the tree, the status bar and
// a saved snapshot loaded by the next start; the deletion log's rows. The
// tree's keys in WebKitGTK.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import {
  closeWindow,
  digits,
  makeHome,
  pickDrive,
  pressDialogButton,
  screenshot,
  startSession,
  typeInto,
  until,
  waitForStartPage,
  windowTitle,
} from '../lib/harness.js';

function fillDrive(root) {
  mkdirSync(join(root, 'docs', 'deep'), { recursive: true });
  for (let i = 0; i < 5; i += 1) writeFileSync(join(root, 'docs', `f${i}.txt`), 'x'.repeat(1000 * (i + 1)));
  writeFileSync(join(root, 'docs', 'deep', 'inner.txt'), 'inner');
}

const listed = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('[data-view=tree] [data-path]')].map((r) => r.dataset.path)");
const rowOf = (driver, path) =>
  driver.executeScript(
    "return [...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === arguments[0]) ?? null",
    path,
  );
const toggle = async (driver, path) => (await rowOf(driver, path)).findElement({ css: '.tree-toggle' }).click();
const statusFiles = async (driver) =>
  digits(await driver.executeScript("return document.querySelector('[data-view=status-bar] [data-part=left]').innerText"));
const confirmButton = "[data-view=delete-confirm] [data-part=confirm]";

async function showResult(driver) {
  await pickDrive(driver);
  await until(() => rowOf(driver, 'C:/'), 30000, 'the tree');
}

describe('the tree in the window', () => {
  test('at its first size beside the heat maps shows every header title and Modified and Type cell whole', async () => {
    const home = makeHome();
    // The widest dates of the row's font, and long extensions.
    for (const [name, when] of [
      ['a.jpeg', new Date(2028, 4, 8, 0, 0)],
      ['b.appimage', new Date(2024, 8, 30, 10, 48)],
      ['c.docx', new Date(2025, 4, 22, 18, 38)],
    ]) {
      writeFileSync(join(home.drive, name), 'x'.repeat(100));
      utimesSync(join(home.drive, name), when, when);
    }
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await showResult(driver);
      await until(() => driver.executeScript("return document.querySelector('[data-view=heatmap-panel]')"), 15000, 'the heat maps');
      assert.deepEqual(await driver.executeScript('return [window.innerWidth, window.innerHeight]'), [1280, 820]);
      const cut = () =>
        driver.executeScript(`
          const tree = document.querySelector('[data-view=tree]');
          const parts = [
            ...tree.querySelectorAll('[data-part=tree-header] [data-column]'),
            ...tree.querySelectorAll('[data-part=tree-header] [data-column] > span'),
            ...tree.querySelectorAll('.tree-modified, .tree-type'),
          ];
          return parts.filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.className + ': ' + e.textContent);`);
      assert.equal((await listed(driver)).length, 5);
      assert.deepEqual(await cut(), []);
      // The sort arrow beside the Type and Modified titles too.
      for (const column of ['type', 'modified']) {
        await driver.findElement({ css: `[data-view=tree] [data-column=${column}]` }).click();
        assert.deepEqual(await cut(), []);
      }
      await screenshot(driver, 'tree-columns-1280.png');
    } finally {
      await session.quit();
    }
  });

  test('is walked with the keys: a folder opened, entered, a range, and closed again', async () => {
    const home = makeHome();
    fillDrive(home.drive);
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await showResult(driver);
      const chosen = () =>
        driver.executeScript("return [...document.querySelectorAll('[data-view=tree] [aria-selected=true]')].map((r) => r.dataset.path)");
      const keys = (...presses) => driver.actions().sendKeys(...presses).perform();

      // A click gives the row area the focus; the current row is marked.
      await (await rowOf(driver, 'C:/')).click();
      await keys(Key.ARROW_DOWN);
      await until(async () => (await chosen()).join() === 'C:/docs', 10000, 'the next row');
      assert.equal(await driver.executeScript('return document.activeElement.dataset.part'), 'tree-rows');
      assert.notEqual(await driver.executeScript("return getComputedStyle(document.querySelector('[data-current]')).boxShadow"), 'none');

      await keys(Key.ARROW_RIGHT);
      await until(() => rowOf(driver, 'C:/docs/f4.txt'), 10000, 'the folder’s rows');
      await keys(Key.ARROW_RIGHT, Key.ARROW_DOWN);
      await until(async () => (await chosen()).join() === 'C:/docs/f3.txt', 10000, 'the second child');
      await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN).keyUp(Key.SHIFT).perform();
      await until(async () => (await chosen()).join() === 'C:/docs/f3.txt,C:/docs/f2.txt,C:/docs/f1.txt', 10000, 'the range');
      await keys(Key.ARROW_LEFT);
      await until(async () => (await chosen()).join() === 'C:/docs', 10000, 'the parent');
      await keys(Key.ARROW_LEFT);
      await until(async () => !(await rowOf(driver, 'C:/docs/f4.txt')), 10000, 'the folder to close');
      await keys(Key.END);
      await until(async () => (await chosen()).join() === 'C:/hello.txt', 10000, 'the last row');
      // The row menu from the keyboard, and the keys back to the tree after Escape.
      await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.F10).keyUp(Key.SHIFT).perform();
      const menuPath = () => driver.executeScript("return document.querySelector('[data-view=tree-menu]')?.dataset.path ?? null");
      await until(async () => (await menuPath()) === 'C:/hello.txt', 10000, 'the row menu');
      await keys(Key.ESCAPE);
      await until(async () => (await menuPath()) === null, 10000, 'the menu to close');
      await keys(Key.HOME);
      await until(async () => (await chosen()).join() === 'C:/', 10000, 'the first row');
    } finally {
      await session.quit();
    }
  });

  // WebKit focuses a checkbox after a click on its label's words has changed
  // it: the phrase's blanks, typed on the display, must still go to the box.
  test('takes the phrase typed on the display after the option is ticked by its words', async () => {
    const home = makeHome();
    fillDrive(home.drive);
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await showResult(driver);
      await toggle(driver, 'C:/docs');
      await until(() => rowOf(driver, 'C:/docs/f4.txt'), 10000, 'the folder’s rows');
      await (await rowOf(driver, 'C:/docs/f4.txt')).click();
      await driver.actions().sendKeys(Key.DELETE).perform();
      await until(() => driver.executeScript(`return !!document.querySelector('${confirmButton}')`), 10000, 'the dialog');
      // The middle of the option's words, in the window's coordinates.
      const words = await driver.executeScript(`
        const label = [...document.querySelectorAll('[data-view=delete-confirm] label')].find((l) => l.querySelector('input[type=checkbox]'));
        const text = [...label.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
        const range = document.createRange();
        range.selectNodeContents(text);
        const box = range.getBoundingClientRect();
        return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2), text: text.textContent.trim() };`);
      assert.equal(words.text, 'Permanently delete (bypass Recycle Bin)');
      await driver.actions().move({ origin: 'viewport', x: words.x, y: words.y }).click().perform();
      const state = () =>
        driver.executeScript(`
          const dialog = document.querySelector('[data-view=delete-confirm]');
          const phrase = dialog.querySelector('input[type=text]');
          return {
            permanent: dialog.querySelector('input[type=checkbox]').checked,
            typed: phrase ? phrase.value : null,
            focused: !!phrase && phrase === document.activeElement,
          };`);
      await until(async () => (await state()).focused, 10000, 'the phrase box to take the focus');
      await typeInto(home.env, windowTitle, 'Crk Q locb');
      await until(async () => (await state()).typed === 'Crk Q locb', 10000, 'the typed phrase');
      assert.deepEqual(await state(), { permanent: true, typed: 'Crk Q locb', focused: true });
      assert.equal(await driver.findElement({ css: confirmButton }).getAttribute('aria-disabled'), 'false');
      await driver.findElement({ css: confirmButton }).click();
      await until(() => driver.executeScript("return !document.querySelector('[data-view=delete-confirm]')"), 15000, 'the deletion');
      assert.equal(existsSync(join(home.drive, 'docs', 'f4.txt')), false);
      const log = readFileSync(join(home.env.XDG_DATA_HOME, 'Quillvane', 'deletions.log'), 'utf8');
      assert.match(log, /,PermanentConfirmed,success,0,"User typed ""Crk Q locb"" \(1 item, 4\.9 KB; permanent\)",/);
    } finally {
      await session.quit();
    }
  });

  test('deletes a selected range permanently behind the typed phrase, and it stays gone after a restart', async () => {
    const home = makeHome();
    fillDrive(home.drive);
    const first = await startSession(home);
    const docs = join(home.drive, 'docs');
    try {
      const { driver } = first;
      await waitForStartPage(driver);
      await showResult(driver);
      assert.match(await statusFiles(driver), /^7 files\n2 folders\n/);

      await toggle(driver, 'C:/docs');
      await until(() => rowOf(driver, 'C:/docs/f4.txt'), 10000, 'the folder’s rows');
      await toggle(driver, 'C:/docs');
      await until(async () => !(await rowOf(driver, 'C:/docs/f4.txt')), 10000, 'the folder to close');
      await toggle(driver, 'C:/docs');
      await until(() => rowOf(driver, 'C:/docs/f4.txt'), 10000, 'the folder again');
      assert.deepEqual(await listed(driver), [
        'C:/',
        'C:/docs',
        'C:/docs/f4.txt',
        'C:/docs/f3.txt',
        'C:/docs/f2.txt',
        'C:/docs/f1.txt',
        'C:/docs/f0.txt',
        'C:/docs/deep',
        'C:/hello.txt',
      ]);

      // A range by the mouse with Shift, then the Delete key.
      await (await rowOf(driver, 'C:/docs/f3.txt')).click();
      await driver.actions().keyDown(Key.SHIFT).click(await rowOf(driver, 'C:/docs/f1.txt')).keyUp(Key.SHIFT).perform();
      const chosen = await driver.executeScript(
        "return [...document.querySelectorAll('[data-view=tree] [aria-selected=true]')].map((r) => r.dataset.path)",
      );
      assert.deepEqual(chosen, ['C:/docs/f3.txt', 'C:/docs/f2.txt', 'C:/docs/f1.txt']);
      await driver.actions().sendKeys(Key.DELETE).perform();
      await until(() => driver.executeScript(`return !!document.querySelector('${confirmButton}')`), 10000, 'the dialog');

      await driver.findElement({ css: '[data-view=delete-confirm] input[type=checkbox]' }).click();
      const phrase = await driver.findElement({ css: '[data-view=delete-confirm] input[type=text]' });
      const disabled = () => driver.findElement({ css: confirmButton }).getAttribute('aria-disabled');
      assert.equal(await disabled(), 'true');
      await phrase.sendKeys('Crk Q loc');
      await driver.findElement({ css: confirmButton }).click();
      assert.equal(await disabled(), 'true');
      await phrase.sendKeys('b');
      assert.equal(await disabled(), 'false');
      await screenshot(driver, 'delete-confirm.png');
      await driver.findElement({ css: confirmButton }).click();
      await until(() => driver.executeScript("return !document.querySelector('[data-view=delete-confirm]')"), 15000, 'the deletion');

      for (const i of [1, 2, 3]) assert.equal(existsSync(join(docs, `f${i}.txt`)), false, `f${i}.txt is gone`);
      assert.equal(existsSync(join(docs, 'f0.txt')), true);
      assert.deepEqual(await listed(driver), ['C:/', 'C:/docs', 'C:/docs/f4.txt', 'C:/docs/f0.txt', 'C:/docs/deep', 'C:/hello.txt']);
      assert.match(await statusFiles(driver), /^4 files\n2 folders\n/);

      const log = readFileSync(join(home.env.XDG_DATA_HOME, 'Quillvane', 'deletions.log'), 'utf8').trim().split('\n');
      assert.equal(log[0], 'timestamp,mode,result,sizeBytes,path,error');
      assert.match(log[1], /,PermanentConfirmed,success,0,"User typed ""Crk Q locb"" \(3 items, 8\.8 KB; permanent\)",$/);
      assert.deepEqual(
        log.slice(2).map((l) => l.split(',').slice(1).join(',')),
        ['Permanent,success,4000,C:\\docs\\f3.txt,', 'Permanent,success,3000,C:\\docs\\f2.txt,', 'Permanent,success,2000,C:\\docs\\f1.txt,'],
      );

      // Closing offers to save the changed drive.
      await closeWindow(home.env);
      await until(
        () => driver.executeScript("return document.body.innerText.includes('Save changes before closing?')"),
        10000,
        'the save dialog',
      );
      await pressDialogButton(driver, 'Save snapshot and close');
      await until(() => driver.getTitle().then(() => false, () => true), 15000, 'the window to close');
    } finally {
      await first.quit();
    }

    const second = await startSession(home);
    try {
      const { driver } = second;
      await waitForStartPage(driver);
      await pickDrive(driver);
      await until(() => driver.executeScript("return !!document.querySelector('[role=dialog]')"), 10000, 'the previous-scan dialog');
      await pressDialogButton(driver, 'Load previous scan');
      await until(() => rowOf(driver, 'C:/docs'), 30000, 'the loaded scan');
      assert.match(await statusFiles(driver), /^4 files\n2 folders\n/);
      await toggle(driver, 'C:/docs');
      await until(() => rowOf(driver, 'C:/docs/f4.txt'), 10000, 'the loaded folder');
      assert.deepEqual(await listed(driver), ['C:/', 'C:/docs', 'C:/docs/f4.txt', 'C:/docs/f0.txt', 'C:/docs/deep', 'C:/hello.txt']);
    } finally {
      await second.quit();
    }
  });
});
