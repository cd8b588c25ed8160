// The start page and the bridge, through the real window.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { invoke, inPage, screenshot, windowForSuite } from '../lib/harness.js';

describe('the start page and the bridge', () => {
  const win = windowForSuite();

  test('the start page invokes list_drives and shows the answer', async () => {
    const { driver } = win.session;
    const state = await driver.executeScript("return document.getElementById('start').dataset.state");
    assert.equal(state, 'ready');
    const shown = JSON.parse(await driver.executeScript("return document.getElementById('drives-json').textContent"));
    assert.equal(shown.length, 1);
    assert.equal(shown[0].letter, 'C');
    // The page shows what the back end answers (free space may move meanwhile).
    const direct = await invoke(driver, 'list_drives', { includeNetwork: false });
    assert.equal(direct.ok, true, direct.error);
    const fixed = ({ letter, name, fileSystem, totalBytes, driveType }) => ({ letter, name, fileSystem, totalBytes, driveType });
    assert.deepEqual(direct.value.map(fixed), shown.map(fixed));
    const card = await driver.executeScript("return document.querySelector('#drive-list li[data-letter=C]').textContent");
    assert.match(card, /^C: /);
    const path = await screenshot(driver, 'start-page.png');
    assert.ok(path.endsWith('start-page.png'));
  });

  test('plugin commands go through the permission table', async () => {
    const { driver } = win.session;
    assert.deepEqual(await invoke(driver, 'plugin:window|set_title', { label: 'main', value: 'Quillvane test' }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await invoke(driver, 'plugin:window|title', { label: 'main' }), { ok: true, value: 'Quillvane test' });
    await invoke(driver, 'plugin:window|set_title', { label: 'main', value: 'Quillvane' });
    for (const refused of ['plugin:window|set_size', 'plugin:window|maximize', 'plugin:opener|reveal_item_in_dir']) {
      assert.deepEqual(await invoke(driver, refused, { label: 'main' }), {
        ok: false,
        error: `Command ${refused} not allowed by ACL`,
      });
    }
    assert.deepEqual(await invoke(driver, 'plugin:app|version'), { ok: true, value: '0.1.16' });
    assert.deepEqual(await invoke(driver, 'plugin:app|name'), { ok: true, value: 'Quillvane' });
    const updater = await invoke(driver, 'plugin:updater|check');
    assert.equal(updater.ok, false);
    assert.notEqual(updater.error, 'Command plugin:updater|check not allowed by ACL');
    assert.deepEqual(await invoke(driver, 'no_such_command'), { ok: false, error: 'command no_such_command not found' });
  });

  test('events reach the page listeners, and a release stops them', async () => {
    const { driver } = win.session;
    const got = await inPage(
      driver,
      `const seen = [];
       const handler = qv.transformCallback((m) => seen.push(m));
       const id = await qv.invoke('plugin:event|listen', { event: 'qv-test', target: { kind: 'Any' }, handler });
       await qv.invoke('plugin:event|emit', { event: 'qv-test', payload: { n: 1 } });
       await new Promise((r) => setTimeout(r, 50));
       await qv.invoke('plugin:event|unlisten', { event: 'qv-test', eventId: id });
       await qv.invoke('plugin:event|emit', { event: 'qv-test', payload: { n: 2 } });
       await qv.invoke('plugin:app|version');
       return { id, seen };`,
    );
    assert.equal(got.ok, true, got.error);
    assert.deepEqual(got.value.seen, [{ event: 'qv-test', id: got.value.id, payload: { n: 1 } }]);
  });

  test('a path missing from the asset table gets the start page', async () => {
    const got = await inPage(
      win.session.driver,
      `const start = await (await fetch('/index.html')).text();
       const missing = await fetch('/no/such/page');
       return { same: (await missing.text()) === start, type: missing.headers.get('content-type'), start: start.length };`,
    );
    assert.equal(got.ok, true, got.error);
    assert.equal(got.value.same, true);
    assert.match(got.value.type, /^text\/html/);
    assert.ok(got.value.start > 0);
  });
});
