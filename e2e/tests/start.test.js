// The program on its own: the log's first lines and the window's size.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { binary, makeHome, until, windowGeometry } from '../lib/harness.js';

test('starts, logs the banner only and opens the window "main" at 1280 x 820', async () => {
  const home = makeHome();
  const program = spawn(binary, [], { env: home.env, stdio: 'ignore' });
  const exited = new Promise((ok) => program.once('exit', (code, signal) => ok({ code, signal })));
  try {
    const geometry = await until(async () => {
      const g = await windowGeometry(home.env);
      return g.width > 0 ? g : undefined;
    }, 15000, 'the window');
    assert.deepEqual(geometry, { width: 1280, height: 820 });

    const lines = readFileSync(home.logPath, 'utf8').trimEnd().split('\n');
    // No settings file: no assistant server and no line about one.
    assert.equal(lines.length, 2, lines.join('\n'));
    assert.match(lines[0], /^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] === Quillvane backend started ===$/);
    assert.equal(lines[1].replace(/^\[[^\]]+\] /, ''), `Log file: ${home.logPath}`);
  } finally {
    program.kill('SIGTERM');
    await exited;
  }
});
