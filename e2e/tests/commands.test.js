// Program commands through the real window: a scan with its progress events
// on the page's event path, and the real GTK clipboard.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { inPage, invoke, makeHome, run, startSession, waitForStartPage } from '../lib/harness.js';

describe('program commands in the window', () => {
  let session;
  let home;
  before(async () => {
    home = makeHome();
    for (const [rel, size] of [
      ['docs/a.txt', 10],
      ['docs/deep/b.pdf', 300],
      ['media/c.mp4', 2000],
    ]) {
      mkdirSync(join(home.drive, rel, '..'), { recursive: true });
      writeFileSync(join(home.drive, rel), 'x'.repeat(size));
    }
    session = await startSession(home);
    await waitForStartPage(session.driver);
  });
  after(async () => {
    await session?.quit();
  });

  test('a scan started from the page sends scan-progress to its listener, then answers the summary', async () => {
    const got = await inPage(
      session.driver,
      `const seen = [];
       // As text: WebDriver's own transfer does not keep the keys' order.
       const handler = qv.transformCallback((m) => seen.push(JSON.stringify(m)));
       const id = await qv.invoke('plugin:event|listen', { event: 'scan-progress', target: { kind: 'Any' }, handler });
       const summary = await qv.invoke('scan_drive', { driveLetter: 'C' });
       // Events and replies travel the same way to the page, in order.
       await qv.invoke('plugin:event|unlisten', { event: 'scan-progress', eventId: id });
       const children = await qv.invoke('get_folder_children', { driveLetter: 'C', path: 'C:/docs' });
       return { id, seen, summary, children };`,
    );
    assert.equal(got.ok, true, got.error);
    const { id, summary, children } = got.value;
    const seen = got.value.seen.map((text) => JSON.parse(text));
    assert.ok(seen.length >= 1, 'no scan-progress event reached the page');
    for (const e of seen) {
      assert.equal(e.event, 'scan-progress');
      assert.equal(e.id, id);
      const keys = ['filesScanned', 'foldersScanned', 'totalSizeSoFar', 'currentPath', 'elapsedMs'];
      assert.deepEqual(Object.keys(e.payload), keys);
      assert.ok(e.payload.filesScanned <= 4);
    }
    assert.equal(summary.root.path, 'C:/');
    assert.equal(summary.root.fileCount, 4); // hello.txt and the three above
    assert.equal(summary.root.totalSize, 5 + 10 + 300 + 2000);
    assert.deepEqual(summary.root.children.map((c) => c.name), ['media', 'docs', 'hello.txt']);
    assert.equal(summary.largestFiles[0].path, 'C:/media/c.mp4');
    assert.deepEqual(children.map((c) => [c.name, c.kind]), [['deep', 'folder'], ['a.txt', 'file']]);
  });

  test('a cancel with no scan running answers null', async () => {
    assert.deepEqual(await invoke(session.driver, 'cancel_scan'), { ok: true, value: null });
  });

  test('copy_to_clipboard puts the text on the GTK clipboard', async () => {
    const texts = ['C:/docs/deep/b.pdf', 'zwei Zeilen\nmit Ümlaut ✓'];
    for (const text of texts) {
      assert.deepEqual(await invoke(session.driver, 'copy_to_clipboard', { text }), { ok: true, value: null });
      // Another client of the display asks the window for the clipboard.
      const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], { env: home.env, timeout: 10000 });
      assert.equal(stdout, text);
    }
  });

  test('open_file on a path that is gone answers the fixed text and starts nothing', async () => {
    const gone = 'This item no longer exists. It may have been moved or deleted since the scan.';
    for (const path of ['C:/docs/gone.txt', '/etc/hostname']) {
      assert.deepEqual(await invoke(session.driver, 'open_file', { path }), { ok: false, error: gone });
    }
  });
});
