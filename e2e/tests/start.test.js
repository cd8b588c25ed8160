// The program on its own: the log's first lines and the window's size.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { binary, makeHome, until, windowGeometry } from '../lib/harness.js';

// Starts the program on `home`, hands `check` the window's geometry once it
// is up, and ends the program whatever `check` does.
async function withWindow(home, check) {
  const program = spawn(binary, [], { env: home.env, stdio: 'ignore' });
  const exited = new Promise((ok) => program.once('exit', (code, signal) => ok({ code, signal })));
  try {
    const geometry = await until(async () => {
      const g = await windowGeometry(home.env);
      return g.width > 0 ? g : undefined;
    }, 15000, 'the window');
    await check(geometry);
  } finally {
    program.kill('SIGTERM');
    await exited;
  }
}

test('starts, logs the banner only and opens the window "main" at 1280 x 820', async () => {
  const home = makeHome();
  await withWindow(home, (geometry) => {
    assert.deepEqual(geometry, { width: 1280, height: 820 });

    const lines = readFileSync(home.logPath, 'utf8').trimEnd().split('\n');
    // No settings file: no assistant server and no line about one.
    assert.equal(lines.length, 2, lines.join('\n'));
    assert.match(lines[0], /^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] === Quillvane backend started ===$/);
    assert.equal(lines[1].replace(/^\[[^\]]+\] /, ''), `Log file: ${home.logPath}`);
  });
});

// Opened for reading or appending, a fifo waited for its other end, and the
// window never came.
test('a fifo in place of the settings file and of the log keeps the window from nothing', async () => {
  const home = makeHome();
  const fifos = [join(home.env.XDG_CONFIG_HOME, 'Quillvane', 'mcp.json'), home.logPath];
  for (const f of fifos) {
    mkdirSync(dirname(f), { recursive: true });
    execFileSync('mkfifo', [f]);
  }
  await withWindow(home, (geometry) => {
    assert.deepEqual(geometry, { width: 1280, height: 820 });
    for (const f of fifos) assert.ok(statSync(f).isFIFO(), f);
  });
});
