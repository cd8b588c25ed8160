// The page through the real window on fixture drives: start, the drive
// picker, a scan with its progress, the result screen, a saved scan loaded
// by a new process, a failed scan, and the page's content-security policy.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { digits, inPage, invoke, makeHome, pickDrive, pressDialogButton, screenshot, startSession, until, version, waitForStartPage, windowTitle } from '../lib/harness.js';

// A fixture drive with a few folders and files of known sizes.
function fillDrive(root) {
  for (let i = 0; i < 40; i += 1) {
    const dir = join(root, `folder-${i}`, 'inner');
    mkdirSync(dir, { recursive: true });
    for (let j = 0; j < 25; j += 1) writeFileSync(join(dir, `file-${j}.txt`), 'x'.repeat(j));
  }
}

const text = (driver, selector) =>
  driver.executeScript('return document.querySelector(arguments[0])?.innerText.trim() ?? null', selector);

// Records what the progress view showed while a scan ran, from the page itself.
const watchProgress = (driver) =>
  driver.executeScript(`
    window.__qvSeen = [];
    new MutationObserver(() => {
      const view = document.querySelector('[data-view=scan-progress]');
      if (view) window.__qvSeen.push(view.innerText);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);

async function scanFromPicker(driver, letter) {
  await watchProgress(driver);
  await driver.executeScript('document.querySelector(arguments[0]).click()', `[data-letter=${letter}]`);
  await until(() => driver.executeScript("return !!document.querySelector('[data-view=result]')"), 30000, 'the result screen');
}

describe('the page in the window', () => {
  test('starts on the splash, lists the drives, scans one with progress and shows the result', async () => {
    const home = makeHome();
    const second = join(home.root, 'drive-d');
    mkdirSync(second);
    fillDrive(home.drive);
    home.env.QUILLVANE_DRIVES = `C=${home.drive},D=${second}`;
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      // The page notes when it showed the splash and when the picker was on screen.
      const marks = await until(
        () =>
          driver.executeScript(
            `const at = ['quillvane:splash', 'quillvane:is_portable', 'quillvane:picker-painted']
               .map((n) => performance.getEntriesByName(n)[0]?.startTime);
             return at.every((t) => t !== undefined) && at;`,
          ),
        10000,
        'the start marks',
      );
      assert.ok(marks[0] <= marks[1] && marks[1] <= marks[2], JSON.stringify(marks));
      assert.deepEqual(await invoke(driver, 'plugin:window|title', { label: 'main' }), { ok: true, value: windowTitle });
      const letters = await driver.executeScript("return [...document.querySelectorAll('[data-letter]')].map((c) => c.dataset.letter)");
      assert.deepEqual(letters, ['C', 'D']);
      assert.equal(await text(driver, '[data-view=status-bar]'), `Ready\nv${version}`);

      await scanFromPicker(driver, 'C');
      const seen = await driver.executeScript('return window.__qvSeen');
      assert.ok(seen.length > 0, 'the progress view was shown');
      assert.match(seen[0], /^Scanning C:\n[^\n]*elapsed\n[\d,]+\nFiles\n[\d,]+\nFolders\n[^\n]+\nSize\n/);
      assert.equal(
        digits(await text(driver, '[data-view=status-bar] [data-part=left]')).replace(/took .*$/, 'took'),
        '1001 files\n80 folders\n11.7 KB scanned\nscan took',
      );
      assert.match(await text(driver, '[data-view=status-bar] [data-part=right]'), / used · .* free\nv0\.1\.16$/);
      await screenshot(driver, 'result-screen.png');
    } finally {
      await session.quit();
    }
  });

  test('a saved scan is offered at the next start and loads in the new process', async () => {
    const home = makeHome();
    fillDrive(home.drive);
    const first = await startSession(home);
    let scanned;
    try {
      await waitForStartPage(first.driver);
      await scanFromPicker(first.driver, 'C');
      scanned = await text(first.driver, '[data-view=status-bar] [data-part=left]');
    } finally {
      await first.quit();
    }
    const second = await startSession(home);
    try {
      const { driver } = second;
      await waitForStartPage(driver);
      await pickDrive(driver);
      await until(() => text(driver, '[role=dialog]'), 10000, 'the previous-scan dialog');
      assert.match(digits(await text(driver, '[role=dialog]')), /^Previous scan of C: found\nSaved just now\nFiles\n1001\nFolders\n80\n/);
      await pressDialogButton(driver, 'Load previous scan');
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=result]')"), 30000, 'the loaded scan');
      assert.equal(await text(driver, '[data-view=status-bar] [data-part=left]'), scanned);
    } finally {
      await second.quit();
    }
  });

  test('a drive that went away shows why its scan failed', async () => {
    const home = makeHome();
    const gone = join(home.root, 'drive-e');
    mkdirSync(gone);
    home.env.QUILLVANE_DRIVES = `C=${home.drive},E=${gone}`;
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      rmSync(gone, { recursive: true });
      await driver.executeScript("document.querySelector('[data-letter=E]').click()");
      await until(() => text(driver, '[data-view=scan-failed]'), 15000, 'the failure banner');
      assert.equal(await text(driver, '[data-view=scan-failed]'), 'Scan failed: Drive E: is not available');
      assert.ok(await driver.executeScript("return !!document.querySelector('[data-view=drive-picker]')"));
    } finally {
      await session.quit();
    }
  });

  test('runs under its content-security policy: injected script does not run', async () => {
    const home = makeHome();
    const session = await startSession(home);
    try {
      await waitForStartPage(session.driver);
      const got = await inPage(
        session.driver,
        `const violations = [];
         document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
         const inline = document.createElement('script');
         inline.textContent = 'window.__qvInjected = true';
         document.body.append(inline);
         let evaluated = true;
         try { eval('1'); } catch { evaluated = false; }
         await new Promise((r) => setTimeout(r, 50));
         return { injected: window.__qvInjected ?? false, evaluated, violations };`,
      );
      assert.equal(got.ok, true, got.error);
      assert.equal(got.value.injected, false);
      assert.equal(got.value.evaluated, false);
      assert.ok(got.value.violations.includes('script-src-elem'), JSON.stringify(got.value.violations));
    } finally {
      await session.quit();
    }
  });
});
