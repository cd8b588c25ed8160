// The window keeps to the program's own page, its size limits and its close request.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  closeWindow,
  helpers,
  inPage,
  invoke,
  makeHome,
  run,
  screenshot,
  sleep,
  startSession,
  until,
  waitForStartPage,
  windowForSuite,
  windowGeometry,
} from '../lib/harness.js';

const startUrl = 'quillvane://localhost/index.html';

// The page is still the start page it was: same document, same address.
async function stillStartPage(driver) {
  return {
    url: await driver.getCurrentUrl(),
    marker: await driver.executeScript('return window.__qvMarker ?? null'),
    start: await driver.executeScript("return !!document.querySelector('[data-view=main]')"),
  };
}

describe('the window shows only the program page', () => {
  let session;
  let home;
  let server;
  const hits = [];
  before(async () => {
    server = createServer((req, res) => {
      hits.push(req.url);
      res.end('<html><body>elsewhere</body></html>');
    });
    await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
    home = makeHome();
    session = await startSession(home);
    await waitForStartPage(session.driver);
    await session.driver.executeScript('window.__qvMarker = 42;');
  });
  after(async () => {
    await session?.quit();
    server?.close();
  });

  test('a navigation away from the embedded page is refused', async () => {
    const { driver } = session;
    const file = join(home.root, 'elsewhere.html');
    writeFileSync(file, '<html><body>file</body></html>');
    const targets = [`http://127.0.0.1:${server.address().port}/away`, `file://${file}`, 'about:blank'];
    for (const target of targets) {
      const tried = await inPage(driver, 'location.href = args[0]; return true;', target);
      assert.equal(tried.ok, true, tried.error);
      // The refusal leaves nothing to wait for: give a load the time to start, then look.
      await sleep(700);
      assert.deepEqual(await stillStartPage(driver), { url: startUrl, marker: 42, start: true }, target);
    }
    const opened = await inPage(driver, 'return window.open(args[0]) === null;', targets[0]);
    assert.deepEqual(opened, { ok: true, value: true });
    await sleep(300);
    assert.deepEqual(hits, []);
  });

  test('a dropped file does not load into the window', async () => {
    const { driver } = session;
    const file = join(home.root, 'dropped.html');
    writeFileSync(file, '<html><body>dropped</body></html>');
    // First the page takes the drop itself: the drag reaches the window.
    await driver.executeScript(`
      window.__qvDrops = [];
      window.__qvTake = (e) => e.preventDefault();
      window.__qvDrop = (e) => { e.preventDefault(); window.__qvDrops.push(Array.from(e.dataTransfer.types)); };
      document.addEventListener('dragover', window.__qvTake);
      document.addEventListener('drop', window.__qvDrop);`);
    await run(join(helpers, 'x_drop'), [`file://${file}`, '640', '400'], { env: home.env });
    await until(async () => (await driver.executeScript('return window.__qvDrops.length')) > 0, 5000, 'the drop');
    // Then nothing in the page takes it: the window must not load the file.
    await driver.executeScript(`
      document.removeEventListener('dragover', window.__qvTake);
      document.removeEventListener('drop', window.__qvDrop);`);
    await run(join(helpers, 'x_drop'), [`file://${file}`, '640', '400'], { env: home.env }).catch(() => undefined);
    await sleep(700);
    assert.deepEqual(await stillStartPage(driver), { url: startUrl, marker: 42, start: true });
    await screenshot(driver, 'after-drop.png');
  });

  test('the window cannot be made smaller than 960 x 640', async () => {
    const { driver } = session;
    await driver.manage().window().setRect({ width: 700, height: 500 }).catch(() => undefined);
    await sleep(300);
    const geometry = await windowGeometry(home.env);
    assert.ok(geometry.width >= 960 && geometry.height >= 640, JSON.stringify(geometry));
    const viewport = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.ok(viewport[0] >= 960 && viewport[1] >= 640, JSON.stringify(viewport));
    await driver.manage().window().setRect({ width: 1100, height: 700 }).catch(() => undefined);
    await until(async () => (await windowGeometry(home.env)).width === 1100, 5000, 'a resize');
  });
});

describe('the close request', () => {
  const win = windowForSuite();

  test('the close button asks the page, which closes the window when no drive was changed', async () => {
    const { driver } = win.session;
    // A second listener beside the page's own notes the request in the log.
    const listened = await inPage(
      driver,
      `const handler = qv.transformCallback(() => qv.invoke('log_frontend', { message: 'close requested' }));
       return await qv.invoke('plugin:event|listen',
         { event: 'shell://close-requested', target: { kind: 'Window', label: 'main' }, handler });`,
    );
    assert.equal(listened.ok, true, listened.error);
    await closeWindow(win.home.env);
    await until(() => windowGeometry(win.home.env).then(() => false, () => true), 10000, 'the window to close');
    assert.match(readFileSync(win.home.logPath, 'utf8'), /FRONTEND: close requested\n/);
  });
});
