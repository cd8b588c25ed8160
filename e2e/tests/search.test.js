// The search and the row menu through the real window on a fixture drive:
// a name typed, a result six folders deep opened in the tree and selected,
// the way back to the results, and "Copy path" read back from the real
// clipboard as the file's real path.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { makeHome, pickDrive, run, screenshot, startSession, until, waitForStartPage } from '../lib/harness.js';

const deep = ['work', 'clients', 'acme', '2024', 'q3', 'final'];
const target = `C:/${deep.join('/')}/Report Final.pdf`;

function fillDrive(root) {
  mkdirSync(join(root, ...deep), { recursive: true });
  writeFileSync(join(root, ...deep, 'Report Final.pdf'), 'x'.repeat(4000));
  writeFileSync(join(root, ...deep, 'notes.txt'), 'notes');
  mkdirSync(join(root, 'work', 'reports'), { recursive: true });
  writeFileSync(join(root, 'work', 'reports', 'old report.pdf'), 'x'.repeat(100));
}

const query = (driver, selector) => driver.executeScript('return document.querySelector(arguments[0])', selector);
const paths = (driver, selector) =>
  driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((r) => r.dataset.path)', selector);
const byPath = (view, path) => `[data-view=${view}] [data-path="${path}"]`;

describe('the search in the window', () => {
  test('finds a deep file, reveals it selected in the tree, goes back, and copies its path', async () => {
    const home = makeHome();
    fillDrive(home.drive);
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await pickDrive(driver);
      await until(() => query(driver, byPath('tree', 'C:/')), 30000, 'the tree');

      await driver.findElement({ css: '#quillvane-search-input' }).sendKeys('report');
      await until(async () => (await paths(driver, '[data-view=search-results] [data-path]')).length === 3, 15000, 'the results');
      const summary = await driver.executeScript("return document.querySelector('[data-view=search-results] [data-part=summary]').innerText.trim()");
      assert.equal(summary, '3 matches for “report”');
      // Largest first: the deep file, the older one, then the folder.
      assert.deepEqual(await paths(driver, '[data-view=search-results] [data-path]'), [
        target,
        'C:/work/reports/old report.pdf',
        'C:/work/reports',
      ]);
      await screenshot(driver, 'search-results.png');

      await driver.findElement({ css: byPath('search-results', target) }).click();
      await until(() => query(driver, `${byPath('tree', target)}[aria-selected=true]`), 15000, 'the revealed row');
      assert.deepEqual(await paths(driver, '[data-view=tree] [aria-selected=true]'), [target]);
      const opened = await paths(driver, '[data-view=tree] [data-path]');
      for (let i = 1; i <= deep.length; i += 1) assert.ok(opened.includes(`C:/${deep.slice(0, i).join('/')}`), `level ${i} is listed`);
      await screenshot(driver, 'search-revealed.png');

      await driver.findElement({ css: '[data-view=back-to-results] button[title="Return to the search results"]' }).click();
      await until(() => query(driver, byPath('search-results', target)), 15000, 'the results again');
      await driver.findElement({ css: byPath('search-results', target) }).click();
      await until(() => query(driver, `${byPath('tree', target)}[aria-selected=true]`), 15000, 'the row again');

      await driver.actions().contextClick(await driver.findElement({ css: byPath('tree', target) })).perform();
      await until(() => query(driver, '[data-view=tree-menu]'), 10000, 'the row menu');
      await driver.executeScript(
        "[...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.trim() === 'Copy path').click()",
      );
      await until(async () => {
        const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], { env: home.env, timeout: 10000 });
        // The real path other programs open, not the shown C:\ form.
        return stdout === join(home.drive, ...deep, 'Report Final.pdf');
      }, 10000, 'the real path on the clipboard');
      assert.equal(await query(driver, '[data-view=tree-menu]'), null);
    } finally {
      await session.quit();
    }
  });
});
