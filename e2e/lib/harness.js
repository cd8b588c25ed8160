// Drives the real Quillvane window through WebKitGTK's WebDriver. Each
// session runs the program in --automation mode with hermetic XDG folders.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { promisify } from 'node:util';
import { Builder } from 'selenium-webdriver';

export const run = promisify(execFile);

export const binary = resolve(process.env.QUILLVANE_BIN ?? '../build/dev/src/quillvane');
export const artefacts = resolve(process.env.QUILLVANE_E2E_ARTEFACTS ?? 'artefacts');
export const helpers = resolve(process.env.QUILLVANE_E2E_HELPERS ?? '../build/dev/e2e');
const driverPath = process.env.WEBKIT_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Polls until `probe` yields a truthy value; fails after `ms`.
export async function until(probe, ms = 15000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// A fresh home for one test: XDG folders, a temporary folder and one drive.
export function makeHome() {
  const root = mkdtempSync(join(process.env.TMPDIR ?? tmpdir(), 'qv-e2e-'));
  const dirs = { data: join(root, 'data'), config: join(root, 'config'), cache: join(root, 'cache'), tmp: join(root, 'tmp') };
  const drive = join(root, 'drive-c');
  for (const d of [...Object.values(dirs), drive]) mkdirSync(d, { recursive: true });
  writeFileSync(join(drive, 'hello.txt'), 'hello');
  return {
    root,
    drive,
    env: {
      ...process.env,
      XDG_DATA_HOME: dirs.data,
      XDG_CONFIG_HOME: dirs.config,
      XDG_CACHE_HOME: dirs.cache,
      TMPDIR: dirs.tmp,
      QUILLVANE_DRIVES: `C=${drive}`,
    },
    logPath: join(dirs.data, 'Quillvane', 'quillvane.log'),
  };
}

// A port nothing listens on now.
export function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    Promise.resolve(promise).finally(() => clearTimeout(timer)),
    new Promise((_, fail) => {
      timer = setTimeout(() => fail(new Error(`timed out: ${what}`)), ms);
    }),
  ]);
}

// Starts WebKitWebDriver and a session on the program; `home` from makeHome.
export async function startSession(home) {
  const port = await freePort();
  const driverProcess = spawn(driverPath, [`--port=${port}`, '--host=127.0.0.1'], {
    env: home.env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverErrors = '';
  driverProcess.stderr.on('data', (d) => (driverErrors += d));
  const url = `http://127.0.0.1:${port}`;
  try {
    await until(async () => (await fetch(`${url}/status`)).ok, 10000, 'WebKitWebDriver');
    const driver = new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: 'Quillvane',
        'webkitgtk:browserOptions': { binary, args: ['--automation'] },
      })
      .build();
    // Session creation waits forever when the program never allows automation.
    await withTimeout(driver.getSession(), 30000, 'session creation');
    const session = {
      driver,
      async quit() {
        await withTimeout(driver.quit(), 15000, 'session end').catch(() => undefined);
        driverProcess.kill();
      },
    };
    return session;
  } catch (e) {
    driverProcess.kill();
    throw new Error(`${e.message}\n${driverErrors}`);
  }
}

// Runs a script in the page that answers through `done`, with the bridge at
// hand as `qv`.
export function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const qv = window.__QUILLVANE_INTERNALS__;
     (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    ...args,
  );
}

// Invokes a command through the page's bridge: {ok, value} or {ok: false, error}.
export function invoke(driver, cmd, args = {}) {
  return inPage(driver, 'return await qv.invoke(args[0], args[1]);', cmd, args);
}

// The drive picker has listed the drives (cards, or its empty box).
export async function waitForStartPage(driver) {
  // One read per try: the page may render between two reads.
  await until(
    () =>
      driver.executeScript(
        `const picker = document.querySelector('[data-view=drive-picker]');
         return !!picker && (picker.querySelector('[data-letter]') !== null || picker.textContent.includes('No drives found.'));`,
      ),
    15000,
    'the drive picker',
  );
}

// Picks a drive's card on the start page, which loads or scans it.
export const pickDrive = (driver, letter = 'C') =>
  driver.executeScript('document.querySelector(`[data-letter=${arguments[0]}]`).click()', letter);

// A screenshot after two frames, so it shows the current one. The window
// paints only when something on it changes, and WebDriver's screenshot waits
// for a paint: an invisible pixel keeps changing while it is taken.
export async function screenshot(driver, name) {
  await driver.executeAsyncScript(`
    const done = arguments[0];
    const tick = document.createElement('div');
    tick.id = 'qv-screenshot-tick';
    tick.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none';
    document.body.append(tick);
    let flip = false;
    (function step() {
      if (!tick.isConnected) return;
      flip = !flip;
      tick.style.opacity = flip ? '0.001' : '0';
      requestAnimationFrame(step);
    })();
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  try {
    const png = await driver.takeScreenshot();
    mkdirSync(artefacts, { recursive: true });
    const path = join(artefacts, name);
    writeFileSync(path, Buffer.from(png, 'base64'));
    return path;
  } finally {
    await driver.executeScript("document.getElementById('qv-screenshot-tick')?.remove()");
  }
}

// The program's version: the build checks that the page's package file
// carries the project's.
export const version = JSON.parse(readFileSync(new URL('../../ui/package.json', import.meta.url), 'utf8')).version;

// Clicks the button of the open dialog that reads `label`.
export const pressDialogButton = (driver, label) =>
  driver.executeScript(
    "[...document.querySelectorAll('[role=dialog] button')].find((b) => b.innerText === arguments[0]).click()",
    label,
  );

// Clicks the button inside the element `scope` selects whose text reads `label`.
export const pressButtonIn = (driver, scope, label) =>
  driver.executeScript(
    `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.innerText.trim() === arguments[1]);
     if (!b) throw new Error('no button ' + arguments[1]);
     b.click();`,
    scope,
    label,
  );

// The page names the window with the version once it runs; before that it
// has the product's name.
export const windowTitle = `Quillvane ${version}`;

// The geometry of the top-level window as X sees it.
export async function windowGeometry(env) {
  let failure;
  for (const name of [windowTitle, 'Quillvane']) {
    try {
      const { stdout } = await run('xwininfo', ['-name', name], { env });
      const width = Number(/Width:\s+(\d+)/.exec(stdout)?.[1]);
      const height = Number(/Height:\s+(\d+)/.exec(stdout)?.[1]);
      return { width, height };
    } catch (e) {
      failure = e;
    }
  }
  throw failure;
}

// Asks the window to close as its close button does.
export const closeWindow = (env) => run(join(helpers, 'x_close'), [windowTitle], { env });

// A session bus of the test's own, as a desktop session has: sets the home's
// bus address, so start the session after it. Resolves to its stop().
export async function sessionBus(home) {
  const config = join(home.root, 'bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
       "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
     <busconfig><type>session</type><listen>unix:tmpdir=${home.root}</listen><auth>EXTERNAL</auth>
       <policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy></busconfig>`,
  );
  const bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let address = '';
  bus.stdout.on('data', (d) => (address += d));
  try {
    await until(async () => address.includes('\n'), 10000, 'the session bus');
  } catch (e) {
    bus.kill();
    throw e;
  }
  home.env.DBUS_SESSION_BUS_ADDRESS = address.trim();
  return () => bus.kill();
}

// A session bus of the test's own with a file manager on it that records
// what it is asked to show (`shown`, file URIs in order). Sets the home's
// bus address, so start the session after it; stop() ends both.
export async function fileManagerBus(home) {
  const stop = [await sessionBus(home)];
  try {
    const manager = spawn(join(helpers, 'fake_file_manager'), [], { env: home.env, stdio: ['ignore', 'pipe', 'inherit'] });
    stop.unshift(() => manager.kill());
    const lines = [];
    let rest = '';
    manager.stdout.on('data', (d) => {
      const parts = (rest + d).split('\n');
      rest = parts.pop();
      lines.push(...parts);
    });
    await until(async () => lines.includes('ready'), 10000, 'the file manager');
    return {
      shown: () => lines.filter((l) => l.startsWith('ShowItems ')).map((l) => l.slice('ShowItems '.length)),
      stop: () => stop.forEach((s) => s()),
    };
  } catch (e) {
    stop.forEach((s) => s());
    throw e;
  }
}

// Types into a window of the display (see helpers/x_type.c) once it is shown.
export async function typeInto(env, name, ...keys) {
  await until(() => windowShown(env, name), 15000, `the window "${name}"`);
  await run(join(helpers, 'x_type'), [name, ...keys], { env });
}

// Whether a window of that name is on the display.
export async function windowShown(env, name) {
  const found = await run('xwininfo', ['-name', name], { env }).catch(() => null);
  return !!found && /Map State: IsViewable/.test(found.stdout);
}

// The digits of a count, whatever the locale groups them with.
export const digits = (text) => text.replace(/(\d)[,.\u00a0\u202f ](?=\d{3}\b)/g, '$1');

// A fresh home and window for the tests of one describe block, ready at the
// start page; its fields are filled in before the block's tests run.
export function windowForSuite() {
  const win = { session: undefined, home: undefined };
  before(async () => {
    win.home = makeHome();
    win.session = await startSession(win.home);
    await waitForStartPage(win.session.driver);
  });
  after(async () => {
    await win.session?.quit();
  });
  return win;
}
