// The start page and the bridge, through the real window.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { invoke, inPage, screenshot, version, waitForStartPage, windowForSuite, windowTitle } from '../lib/harness.js';

describe('the start page and the bridge', () => {
  const win = windowForSuite();

  test('the drive picker shows a card for each drive the back end lists', async () => {
    const { driver } = win.session;
    const letters = await driver.executeScript(
      "return [...document.querySelectorAll('[data-view=drive-picker] [data-letter]')].map((c) => c.dataset.letter)",
    );
    const direct = await invoke(driver, 'list_drives', { includeNetwork: false });
    assert.equal(direct.ok, true, direct.error);
    assert.deepEqual(letters, direct.value.map((d) => d.letter));
    assert.deepEqual(letters, ['C']);
    const card = await driver.executeScript("return document.querySelector('[data-letter=C]').innerText");
    assert.match(card, /^C:\n/);
    const path = await screenshot(driver, 'drive-picker.png');
    assert.ok(path.endsWith('drive-picker.png'));
  });

  test('plugin commands go through the permission table', async () => {
    const { driver } = win.session;
    assert.deepEqual(await invoke(driver, 'plugin:window|set_title', { label: 'main', value: 'Quillvane test' }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await invoke(driver, 'plugin:window|title', { label: 'main' }), { ok: true, value: 'Quillvane test' });
    await invoke(driver, 'plugin:window|set_title', { label: 'main', value: windowTitle });
    for (const refused of ['plugin:window|set_size', 'plugin:window|maximize', 'plugin:opener|reveal_item_in_dir']) {
      assert.deepEqual(await invoke(driver, refused, { label: 'main' }), {
        ok: false,
        error: `Command ${refused} not allowed by ACL`,
      });
    }
    assert.deepEqual(await invoke(driver, 'plugin:app|version'), { ok: true, value: version });
    assert.deepEqual(await invoke(driver, 'plugin:app|name'), { ok: true, value: 'Quillvane' });
    // This build names no update server: nothing to offer.
    assert.deepEqual(await invoke(driver, 'plugin:updater|check'), { ok: true, value: null });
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
    const { driver } = win.session;
    await driver.get('quillvane://localhost/no/such/page');
    await waitForStartPage(driver);
    assert.equal(await driver.getCurrentUrl(), 'quillvane://localhost/no/such/page');
    assert.equal(await driver.executeScript("return document.querySelectorAll('#root [data-view=main]').length"), 1);
  });
});
