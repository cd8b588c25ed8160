// The program as the Debian package installs it, extracted into a root of
// its own ($QUILLVANE_PACKAGE_ROOT; the harness starts $QUILLVANE_BIN, the
// program inside it). Run by run.sh after the package is built.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  binary,
  closeWindow,
  inPage,
  invoke,
  makeHome,
  run,
  sessionBus,
  until,
  windowForSuite,
  windowShown,
  windowTitle,
} from '../lib/harness.js';

const root = process.env.QUILLVANE_PACKAGE_ROOT;
const entry = join(root, 'usr/share/applications/com.kestu.quillvane.desktop');

// Whether the process runs (an ended one may wait as a zombie for its reaper).
function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

describe('the installed program', () => {
  const win = windowForSuite();

  test('starts from the package root, shows the drive picker, offers no update and finds its extension there', async () => {
    assert.equal(binary, join(root, 'usr/bin/quillvane'));
    const { driver } = win.session;
    const letters = await driver.executeScript(
      "return [...document.querySelectorAll('[data-view=drive-picker] [data-letter]')].map((c) => c.dataset.letter)",
    );
    assert.deepEqual(letters, ['C']);
    // The package manager updates it: no update server, so nothing to offer.
    assert.deepEqual(await invoke(driver, 'plugin:updater|check'), { ok: true, value: null });
    // A reply this large is handed to the page by number only through the extension.
    const folder = join(win.home.drive, 'many');
    mkdirSync(folder);
    for (let i = 0; i < 3000; ++i) writeFileSync(join(folder, `a file with a long enough name ${i}.bin`), '');
    const scanned = await invoke(driver, 'scan_drive', { driveLetter: 'C' });
    assert.equal(scanned.ok, true, scanned.error);
    const got = await inPage(
      driver,
      `const port = window.webkit.messageHandlers.quillvane;
       const ask = (path) => port.postMessage(JSON.stringify({ cmd: 'get_folder_children', args: { driveLetter: 'C', path } }));
       const children = await qv.invoke('get_folder_children', { driveLetter: 'C', path: 'C:/many' });
       return { kinds: [typeof (await ask('C:/many')), typeof (await ask('C:/'))], count: children.length };`,
    );
    assert.equal(got.ok, true, got.error);
    assert.deepEqual(got.value, { kinds: ['number', 'string'], count: 3000 });
  });
});

test("the desktop entry's Exec line starts the window, named and drawn as its entry says", async () => {
  assert.match(readFileSync(entry, 'utf8'), /^Exec=quillvane$/m);
  const home = makeHome();
  // The package's bin/ first on the path, its share/ among the data folders
  // (the icon theme), and a session bus of the test's own.
  home.env.PATH = `${join(root, 'usr/bin')}:${home.env.PATH}`;
  home.env.XDG_DATA_DIRS = `${join(root, 'usr/share')}:/usr/share`;
  const stopBus = await sessionBus(home);
  let pid;
  try {
    // The program outlives gio, holding whatever it inherited: nothing is piped.
    const gio = spawn('gio', ['launch', entry], { env: home.env, stdio: 'ignore' });
    const code = await new Promise((ok) => gio.on('exit', ok));
    assert.equal(code, 0, 'gio launch');
    // The page names the window with the version once it runs.
    await until(() => windowShown(home.env, windowTitle), 30000, 'the window');
    const { stdout } = await run('xprop', ['-name', windowTitle, '-notype', 'WM_CLASS', '_NET_WM_PID'], { env: home.env });
    assert.match(stdout, /WM_CLASS = "com\.kestu\.quillvane", "com\.kestu\.quillvane"/);
    pid = Number(/_NET_WM_PID = (\d+)/.exec(stdout)?.[1]);
    assert.ok(pid > 0, stdout);
    assert.equal(readlinkSync(`/proc/${pid}/exe`), join(root, 'usr/bin/quillvane'));
    // Its icon is the package's, from the icon theme, not the built-in 16 px one.
    const icon = await run('xprop', ['-name', windowTitle, '_NET_WM_ICON'], { env: home.env, maxBuffer: 64 << 20 });
    const sizes = [...icon.stdout.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => Number(m[1]));
    assert.ok(sizes.some((s) => s >= 32), `icon sizes ${sizes}`);
    await closeWindow(home.env);
    await until(async () => !running(pid), 15000, 'the program to end');
    pid = undefined;
  } finally {
    if (pid && running(pid)) process.kill(pid);
    stopBus();
  }
});
