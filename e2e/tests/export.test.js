// Reports through the real window: the toolbar's export menu, the GTK save
// dialog with a name typed into it, the files the back end writes, and the
// file manager asked to show each of them.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { describe, test } from 'node:test';
import {
  fileManagerBus,
  invoke,
  makeHome,
  pickDrive,
  screenshot,
  startSession,
  typeInto,
  until,
  waitForStartPage,
  windowShown,
} from '../lib/harness.js';

function fillDrive(root) {
  for (const [rel, size] of [
    ['docs/a.txt', 10],
    ['docs/deep/b.pdf', 300],
    ['media/c.mp4', 2000],
  ]) {
    mkdirSync(join(root, rel, '..'), { recursive: true });
    writeFileSync(join(root, rel), 'x'.repeat(size));
  }
}

// Opens the export menu and picks an entry, as a click would. The entry is
// waited for frame by frame: a menu drawn late once left the script waiting
// for nothing until the driver's timeout, with no word of what was missing.
const chooseExport = (driver, title) =>
  driver.executeScript(
    `const title = arguments[0];
     document.querySelector('[data-part=export] button').click();
     const until = performance.now() + 10000;
     return new Promise((done, fail) => {
       const look = () => {
         const entry = [...document.querySelectorAll('[role=menuitem]')].find((b) => b.innerText.startsWith(title));
         if (entry) {
           entry.click();
           done(true);
         } else if (performance.now() > until) {
           fail(new Error('no export entry "' + title + '" in the menu: ' + document.querySelector('[data-part=export]')?.outerHTML));
         } else {
           requestAnimationFrame(look);
         }
       };
       requestAnimationFrame(look);
     });`,
    title,
  );

// Types a name into the save dialog over the suggested one. Delete drops
// whatever the name field completed on its own.
const typeName = (env, path) => typeInto(env, 'Save', '+ctrl+a', path, '+Delete', '+Return');

describe('export', () => {
  test('writes HTML and CSV reports through the GTK save dialog and shows each file', async () => {
    const home = makeHome();
    fillDrive(home.drive);
    const out = join(home.root, 'reports');
    mkdirSync(out);
    const files = await fileManagerBus(home);
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await pickDrive(driver);
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=result]')"), 30000, 'the result');

      // Typed without an extension: the dialog adds the filter's.
      await chooseExport(driver, 'Summary HTML');
      await typeName(home.env, join(out, 'summary'));
      const html = join(out, 'summary.html');
      await until(async () => files.shown().length === 1, 15000, 'the summary to be shown');
      assert.deepEqual(files.shown(), [pathToFileURL(html).href]);
      const summary = readFileSync(html, 'utf8');
      assert.match(summary, /<title>Quillvane report - C:<\/title>/);
      assert.match(summary, /c\.mp4/);
      assert.equal(existsSync(join(out, 'summary')), false);

      // Typed with its extension.
      await chooseExport(driver, 'Full Export CSV');
      const csv = join(out, 'all folders.csv');
      await typeName(home.env, csv);
      await until(async () => files.shown().length === 2, 15000, 'the CSV to be shown');
      assert.deepEqual(files.shown().slice(1), [pathToFileURL(csv).href]);
      const rows = readFileSync(csv, 'utf8').trimEnd().split(/\r?\n/);
      assert.match(rows[0], /^Path,/);
      // One row per folder of the whole tree.
      assert.deepEqual(rows.slice(1).map((r) => r.split(',')[0]).sort(), ['C:\\', 'C:\\docs', 'C:\\docs\\deep', 'C:\\media']);
      assert.equal(rows.find((r) => r.startsWith('C:\\docs,')).split(',')[1], '310');

      // The same name again, without its extension: the question is about the
      // file that would be replaced, and Replace writes it anew.
      writeFileSync(html, 'stale');
      await chooseExport(driver, 'Summary HTML');
      await typeName(home.env, join(out, 'summary'));
      await typeInto(home.env, 'Replace file?', '+Return');
      await until(async () => files.shown().length === 3, 15000, 'the replaced summary to be shown');
      assert.match(readFileSync(html, 'utf8'), /<title>Quillvane report - C:<\/title>/);
      await screenshot(driver, 'export-done.png');

      // Declined, the question brings the dialog back; cancelled there, nothing is written or shown.
      writeFileSync(html, 'kept');
      await chooseExport(driver, 'Summary HTML');
      await typeName(home.env, join(out, 'summary'));
      await typeInto(home.env, 'Replace file?', '+Escape');
      await typeInto(home.env, 'Save', '+Escape');
      await until(async () => !(await windowShown(home.env, 'Save')), 10000, 'the dialog to close');
      assert.equal(readFileSync(html, 'utf8'), 'kept');
      assert.equal(files.shown().length, 3);

      // And the command itself answers without an error for each chosen path.
      for (const path of [html, csv]) assert.deepEqual(await invoke(driver, 'open_in_explorer', { path }), { ok: true, value: null });
      assert.equal(files.shown().length, 5);
    } finally {
      await session.quit();
      files.stop();
    }
  });
});
