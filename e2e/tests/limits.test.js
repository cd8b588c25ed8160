// Replies too large to build, in the real window under a lowered cap: a flat
// snapshot whose load is refused, the fresh scan that follows refused with the
// same reason in the failure banner, and the page answering afterwards.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, test } from 'node:test';
import { invoke, makeHome, pickDrive, pressDialogButton, run, startSession, until, waitForStartPage } from '../lib/harness.js';

const invokeTool = resolve(process.env.QUILLVANE_INVOKE ?? '../build/dev/tools/quillvane-invoke');
const text = (driver, css) =>
  driver.executeScript('return document.querySelector(arguments[0])?.innerText ?? null', css);

describe('replies past the cap', () => {
  test('a flat snapshot too large to answer is refused and the page still answers', async () => {
    const home = makeHome();
    // 2,000 files straight under the root, saved as the drive's snapshot by
    // a scan without the cap.
    const names = Array.from({ length: 2000 }, (_, i) => `flat-${String(i).padStart(4, '0')}.dat`);
    for (const name of names) writeFileSync(join(home.drive, name), '');
    const { stdout } = await run(invokeTool, ['scan_drive', '{"driveLetter":"C"}'], { env: home.env, maxBuffer: 64 << 20 });
    assert.match(stdout, /^\{"ok":/);

    // About 300 bytes a file: the root's reply is far past 64 KiB.
    home.env.QUILLVANE_REPLY_LIMIT_BYTES = String(64 * 1024);
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await pickDrive(driver);
      await until(() => text(driver, '[role=dialog]'), 10000, 'the previous-scan dialog');
      await pressDialogButton(driver, 'Load previous scan');
      // The refused load is replaced by a fresh scan, refused for the same reason.
      await until(() => text(driver, '[data-view=scan-failed]'), 30000, 'the failure banner');
      assert.equal(
        await text(driver, '[data-view=scan-failed]'),
        'Scan failed: Folder is too large to list: C:/ holds 2001 items',
      );
      assert.ok(await driver.executeScript("return !!document.querySelector('[data-view=drive-picker] [data-letter=C]')"));
      const refused = await invoke(driver, 'load_snapshot', { driveLetter: 'C' });
      assert.deepEqual(refused, { ok: false, error: 'Folder is too large to list: C:/ holds 2001 items' });

      // The page still answers: with the files gone, the drive scans and shows.
      for (const name of names) rmSync(join(home.drive, name));
      await pickDrive(driver);
      await until(() => text(driver, '[role=dialog]'), 10000, 'the previous-scan dialog');
      await pressDialogButton(driver, 'Scan again');
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=result]')"), 30000, 'the scan');
      assert.equal(await text(driver, '[data-view=scan-failed]'), null);
    } finally {
      await session.quit();
    }
  });
});
