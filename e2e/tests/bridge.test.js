// The start page and the bridge, through the real window.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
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

  test('a large reply reaches the page whole through the web process, a small one as its text', async () => {
    const { driver } = win.session;
    // Names that JSON escapes, that are not ASCII, and that end JavaScript lines.
    const odd = ['quote " and \\ back', 'tab\tin', 'ü ñ 漢字 😀', 'line\u2028sep', '<b>not html'];
    const names = Array.from({ length: 1500 }, (_, i) => `${odd[i % odd.length]} ${String(i).padStart(4, '0')}.bin`);
    const folder = join(win.home.drive, 'many');
    mkdirSync(folder);
    names.forEach((name, i) => writeFileSync(join(folder, name), 'x'.repeat(i % 7)));
    const scanned = await invoke(driver, 'scan_drive', { driveLetter: 'C' });
    assert.equal(scanned.ok, true, scanned.error);
    const got = await inPage(
      driver,
      `const port = window.webkit.messageHandlers.quillvane;
       const ask = (path) => port.postMessage(JSON.stringify({ cmd: 'get_folder_children', args: { driveLetter: 'C', path } }));
       const kinds = [typeof (await ask('C:/many')), typeof (await ask('C:/'))];
       const children = await qv.invoke('get_folder_children', { driveLetter: 'C', path: 'C:/many' });
       const missing = await qv.invoke('get_folder_children', { driveLetter: 'C', path: 'C:/nowhere' }).then(() => null, (e) => e);
       return { kinds, children: children.map((c) => [c.name, c.size]), missing };`,
    );
    assert.equal(got.ok, true, got.error);
    // The large reply is handed over by number, the small one is its JSON text.
    assert.deepEqual(got.value.kinds, ['number', 'string']);
    assert.deepEqual(
      got.value.children.sort((a, b) => (a[0] < b[0] ? -1 : 1)),
      names.map((name, i) => [name, i % 7]).sort((a, b) => (a[0] < b[0] ? -1 : 1)),
    );
    assert.equal(typeof got.value.missing, 'string');
  });

  test('a large message and the small ones sent after it are handled and answered in the order sent', async () => {
    const { driver } = win.session;
    const got = await inPage(
      driver,
      `const answered = [];
       const note = (name) => (value) => (answered.push(name), value);
       const big = 'T'.repeat(200000);
       const items = Array.from({ length: 5000 }, (_, i) => ({ path: 'C:/q/' + i, name: String(i), size: i, isFolder: false, source: 'user' }));
       // Nothing awaited until all are sent: the small ones come while the large ones are read.
       const sent = [
         qv.invoke('plugin:window|set_title', { label: 'main', value: big }).then(note('big title')),
         qv.invoke('mcp_sync_queue', { items }).then(note('big mirror')),
         qv.invoke('plugin:window|set_title', { label: 'main', value: 'small title' }).then(note('small title')),
         qv.invoke('plugin:window|title', { label: 'main' }).then(note('title')),
         // As deep in promises as invoke's, so the answers are noted in the order they came.
         window.webkit.messageHandlers.quillvane
           .postMessage('{' + ' '.repeat(100000))
           .then((r) => r, (e) => {
             throw e.message ?? e;
           })
           .then(note('big junk'), (e) => (answered.push('big junk refused'), e)),
         qv.invoke('mcp_sync_queue', { items: [] }).then(note('small mirror')),
         qv.invoke('plugin:app|name').then(note('name')),
       ];
       const values = await Promise.all(sent);
       await qv.invoke('plugin:window|set_title', { label: 'main', value: args[0] });
       return { answered, title: values[3], junk: values[4], name: values[6] };`,
      windowTitle,
    );
    assert.equal(got.ok, true, got.error);
    assert.deepEqual(got.value.answered, [
      'big title',
      'big mirror',
      'small title',
      'title',
      'big junk refused',
      'small mirror',
      'name',
    ]);
    // The small title came after the large one, so it stands.
    assert.equal(got.value.title, 'small title');
    assert.equal(got.value.junk, 'invalid message to the shell');
    assert.equal(got.value.name, 'Quillvane');
  });

  test('a large message leaves through the web process whole, in pieces of text and bytes', async () => {
    const { driver } = win.session;
    const got = await inPage(
      driver,
      `const odd = 'quote \\" ü 漢字 😀 \u2028 ';
       const value = odd.repeat(20000);
       const asText = JSON.stringify(value).slice(1, -1);
       const bytes = new TextEncoder().encode(asText);
       const titles = [];
       await qv.invoke('plugin:window|set_title', { label: 'main', value });
       titles.push(await qv.invoke('plugin:window|title', { label: 'main' }));
       await qv.invokeJson('plugin:window|set_title', ['{"label":"main","value":"', bytes.subarray(0, 1000), bytes.subarray(1000), '"}']);
       titles.push(await qv.invoke('plugin:window|title', { label: 'main' }));
       const unknown = await window.webkit.messageHandlers.quillvane.postMessage('{"bulk":999999}').then(
         () => null,
         (e) => e.message ?? e,
       );
       await qv.invoke('plugin:window|set_title', { label: 'main', value: args[0] });
       return { route: typeof window.__quillvaneSendLarge, size: bytes.length, same: titles.map((t) => t === value), unknown };`,
      windowTitle,
    );
    assert.equal(got.ok, true, got.error);
    assert.equal(got.value.route, 'function');
    assert.ok(got.value.size > 256 * 1024);
    assert.deepEqual(got.value.same, [true, true]);
    // A message naming nothing that came is refused like any bad one.
    assert.equal(got.value.unknown, 'invalid message to the shell');
  });

  test('a burst of deletion progress reaches the page whole and in order, before the reply', async () => {
    const { driver } = win.session;
    const folder = join(win.home.drive, 'burst');
    mkdirSync(folder);
    const count = 400;
    const paths = Array.from({ length: count }, (_, i) => {
      writeFileSync(join(folder, `f${i}`), 'x');
      return `C:/burst/f${i}`;
    });
    const got = await inPage(
      driver,
      `const seen = [];
       let replied = false;
       const handler = qv.transformCallback((m) => seen.push({ processed: m.payload.processed, before: !replied }));
       const id = await qv.invoke('plugin:event|listen', { event: 'delete-progress', target: { kind: 'Any' }, handler });
       const result = await qv.invoke('delete_to_recycle_bin', { paths: args[0], confirmation: 'test' });
       replied = true;
       await qv.invoke('plugin:event|unlisten', { event: 'delete-progress', eventId: id });
       return { seen, deleted: result.outcomes.filter((o) => o.success).length };`,
      paths,
    );
    assert.equal(got.ok, true, got.error);
    assert.equal(got.value.deleted, count);
    assert.deepEqual(
      got.value.seen,
      Array.from({ length: count + 1 }, (_, i) => ({ processed: i, before: true })),
    );
  });

  test('a path missing from the asset table gets the start page', async () => {
    const { driver } = win.session;
    await driver.get('quillvane://localhost/no/such/page');
    await waitForStartPage(driver);
    assert.equal(await driver.getCurrentUrl(), 'quillvane://localhost/no/such/page');
    assert.equal(await driver.executeScript("return document.querySelectorAll('#root [data-view=main]').length"), 1);
  });
});
