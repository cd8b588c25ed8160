// A file name holding a right-to-left override, through the real window and
// back end: the tree shows the override as a mark beside the real type, and
// the reports the back end writes carry the same mark.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { invoke, makeHome, pickDrive, startSession, until, waitForStartPage } from '../lib/harness.js';

// Reads "rtlexe.png" where the override acts.
const exe = 'rtl\u202egnp.exe';
const shown = 'rtl⟨U+202E⟩gnp.exe';

describe('names holding bidirectional controls', () => {
  test('show the mark in the tree and in both reports', async () => {
    const home = makeHome();
    writeFileSync(join(home.drive, exe), 'x'.repeat(4000));
    mkdirSync(join(home.drive, 'x\u2067y'));
    writeFileSync(join(home.drive, 'x\u2067y', 'a.txt'), 'a');
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await pickDrive(driver);
      const cells = () =>
        driver.executeScript(
          `const row = [...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === arguments[0]);
           return row ? [row.querySelector('.tree-label').innerText, row.querySelector('.tree-type').innerText,
                         getComputedStyle(row.querySelector('.tree-label')).unicodeBidi] : null;`,
          `C:/${exe}`,
        );
      await until(cells, 30000, 'the row');
      assert.deepEqual(await cells(), [shown, 'EXE', 'isolate']);

      const html = join(home.root, 'r.html');
      const csv = join(home.root, 'r.csv');
      assert.deepEqual(await invoke(driver, 'export_scan', { driveLetter: 'C', format: 'html', outPath: html }), { ok: true, value: null });
      assert.deepEqual(await invoke(driver, 'export_scan', { driveLetter: 'C', format: 'csv', outPath: csv }), { ok: true, value: null });
      const report = readFileSync(html, 'utf8');
      assert.ok(report.includes(`<td><bdi>${shown}</bdi></td>`), report);
      assert.ok(report.includes(`<td class="path"><bdi>C:\\${shown}</bdi></td>`), report);
      assert.ok(readFileSync(csv, 'utf8').includes('\nC:\\x⟨U+2067⟩y,1,'));
      for (const text of [report, readFileSync(csv, 'utf8')]) assert.doesNotMatch(text, /[\u202e\u2067]/);
    } finally {
      await session.quit();
    }
  });
});
