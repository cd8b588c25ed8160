// The dialog and process plugins open real desktop windows and processes.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  closeWindow,
  helpers,
  makeHome,
  run,
  startSession,
  until,
  waitForStartPage,
  windowForSuite,
  windowGeometry,
  windowShown,
} from '../lib/harness.js';

describe('the dialog plugin', () => {
  const win = windowForSuite();

  const cases = [
    ['plugin:dialog|save', { options: { title: 'QV save', defaultPath: 'report.html' } }, 'QV save', null],
    ['plugin:dialog|open', { options: { title: 'QV open', multiple: true } }, 'QV open', null],
    ['plugin:dialog|message', { message: 'Hello', title: 'QV message' }, 'QV message', 'Ok'],
  ];
  for (const [command, args, title, answer] of cases) {
    test(`${command} shows a native dialog and answers when it closes`, async () => {
      const { driver } = win.session;
      await driver.executeScript(
        `window.__qvAnswer = undefined;
         window.__QUILLVANE_INTERNALS__.invoke(arguments[0], arguments[1])
           .then((v) => (window.__qvAnswer = { ok: true, v }), (e) => (window.__qvAnswer = { ok: false, e: String(e) }));`,
        command,
        args,
      );
      await until(() => windowShown(win.home.env, title), 10000, `the dialog "${title}"`);
      assert.equal(await driver.executeScript('return window.__qvAnswer ?? null'), null, 'no answer while it is open');
      await run(join(helpers, 'x_close'), [title], { env: win.home.env });
      const got = await until(() => driver.executeScript('return window.__qvAnswer'), 10000, 'the answer');
      assert.deepEqual(got, { ok: true, v: answer });
    });
  }
});

test('plugin:process|restart starts the program anew', async () => {
  const home = makeHome();
  const session = await startSession(home);
  try {
    await waitForStartPage(session.driver);
    await session.driver.executeScript("setTimeout(() => window.__QUILLVANE_INTERNALS__.invoke('plugin:process|restart'), 200);");
    const banners = () =>
      readFileSync(home.logPath, 'utf8')
        .split('\n')
        .filter((l) => l.endsWith('=== Quillvane backend started ===')).length;
    await until(async () => banners() === 2, 15000, 'the second start');
    await until(async () => (await windowGeometry(home.env)).width === 1280, 15000, 'the new window');
    // The new program has no session: close it as a person would.
    await until(async () => (await closeWindow(home.env), true), 5000);
    await until(() => windowGeometry(home.env).then(() => false, () => true), 15000, 'the new window to close');
  } finally {
    await session.quit();
  }
});
