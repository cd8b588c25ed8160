// Typing a word into the search box with real key events, 40 ms apart, on a
// drive of 150,000 files whose names share prefixes (every prefix of the
// word matches far more than the 500 results shown), beside a drive of 50
// files: from the last key's keydown (its event time stamp) to the last
// query's results painted, and each key's echo (keydown to the first frame
// after the field's text changed). Both are set against the window's own
// repaint floor measured in the same run. Runs last: it leaves the search
// of the small drive on screen.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { repaintFloor, showDrive } from '../lib.mjs';

const word = 'python';
const gap = 40;
// From the e2e harness, loaded by the runner once it has set the program.
let run;
let windowTitle;
const say = (what) => process.env.QUILLVANE_BENCH_VERBOSE && process.stderr.write(`typing: ${what}\n`);
const bigFiles = 150000;
const perFolder = 1000;
const kinds = ['python', 'pyfile', 'photo', 'report', 'track'];
const extension = { python: 'py', pyfile: 'dat', photo: 'jpg', report: 'pdf', track: 'mp3' };

// Files of a few bytes in folders of a thousand, the kinds mixed in each, so
// that each prefix's first 500 matches differ from the next one's.
function makeDrive(dir, files) {
  const done = join(dir, '.made');
  if (existsSync(done)) return;
  for (let i = 0; i < files; i += 1) {
    const folder = join(dir, `folder-${Math.floor(i / perFolder)}`);
    if (i % perFolder === 0) mkdirSync(folder, { recursive: true });
    const kind = kinds[i % kinds.length];
    writeFileSync(join(folder, `${kind}-${i}.${extension[kind]}`), 'x');
  }
  writeFileSync(done, '');
}

// The drives this step adds to the drive table, made under `data` once.
export function typingDrives(data) {
  const big = join(data, `typing-${bigFiles}`);
  const small = join(data, 'typing-50');
  makeDrive(big, bigFiles);
  makeDrive(small, 50);
  return { P: big, Q: small };
}

// Empties the search box and gives it the focus; then listens to its keys.
const arm = (driver) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const input = document.getElementById('quillvane-search-input');
     document.querySelector('button[aria-label="Clear the search text"]')?.click();
     const keys = [];
     window.__typing = keys;
     input.addEventListener('keydown', (e) => keys.push({ key: e.key, down: e.timeStamp, handled: performance.now() }));
     input.addEventListener('input', () => {
       const k = keys.at(-1);
       if (k) k.value = input.value;
       requestAnimationFrame(() => { if (k) k.echo = performance.now() - k.down; });
     });
     // Typing begins once the page is idle: 30 frames in a row, each within
     // 1.5 of the display's frame and with nothing in the document changed
     // (the heat maps of a new result load first, the donut's first drawing
     // animates).
     let last = 0;
     let quiet = 0;
     let changed = false;
     const changes = new MutationObserver(() => (changed = true));
     changes.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
     const frame = (t) => {
       quiet = last && t - last < 25 && !changed ? quiet + 1 : 0;
       last = t;
       changed = false;
       if (quiet < 30) return requestAnimationFrame(frame);
       changes.disconnect();
       input.focus();
       done(input.value);
     };
     requestAnimationFrame(frame);`,
  );

const settled = (driver) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const word = arguments[0];
     const keys = window.__typing;
     const t0 = performance.now();
     const poll = () => {
       const last = keys.at(-1);
       const summary = document.querySelector('[data-view=search-results] [data-part=summary]')?.textContent ?? '';
       const mark = performance.getEntriesByName('quillvane:search-results-painted').at(-1);
       const reply = performance.getEntriesByName('quillvane:search-reply').at(-1);
       if (last && last.value === word && last.echo !== undefined && mark && mark.startTime > last.down && summary.includes('\\u201c' + word + '\\u201d') && !summary.startsWith('Searching'))
         return done({
           last: mark.startTime - last.down,
           reply: reply && reply.startTime > last.down ? reply.startTime - last.down : null,
           echoes: keys.map((k) => k.echo),
           lateness: keys.map((k) => k.handled - k.down),
           gaps: keys.slice(1).map((k, i) => k.down - keys[i].down),
           values: keys.map((k) => k.value),
           shown: Number(document.querySelector('[data-view=search-results] [data-part=list]').dataset.count),
         });
       if (performance.now() - t0 > 60000) return done({ error: 'timed out: ' + summary + ' ' + JSON.stringify(keys) });
       requestAnimationFrame(poll);
     };
     requestAnimationFrame(poll);`,
    word,
  );

// On the X display, as a person types: x_type holds each key 16 ms (down,
// then up) and pauses the rest of the gap before the next.
async function typeWord(ctx) {
  const before = await arm(ctx.driver);
  say('armed');
  if (before !== '') throw new Error(`the search box holds "${before}"`);
  const keys = [...word].flatMap((ch, i) => (i === 0 ? [ch] : [`~${gap - 16}`, ch]));
  await run(ctx.xType, [windowTitle, ...keys], { env: ctx.env });
  say('typed');
  const got = await settled(ctx.driver);
  if (got.error) throw new Error(`typing ${word}: ${got.error}`);
  if (got.values.join() !== [...word].map((_, i) => word.slice(0, i + 1)).join()) throw new Error(`typed ${got.values.join()}`);
  return got;
}

export default {
  name: 'typing',
  rows: [
    { key: 'typingLast', label: `typing "${word}" 40 ms a key, 150,000 files of shared prefixes: last keydown to its results painted` },
    { key: 'typingReply', label: '  of which last keydown to its reply (the key read, the back end, the bridge)' },
    { key: 'typingLastSmall', label: '  the same on a 50-file drive' },
    { key: 'typingShown', label: '  results shown for the last query', unit: 'count' },
    { key: 'typingEcho', label: '  slowest key echo (keydown to the next frame with its text), 150,000 files' },
    { key: 'typingEchoSmall', label: '  slowest key echo, 50-file drive' },
    { key: 'typingFloor', label: '  the window repainted each frame, nothing else: median frame interval (its floor)' },
    { key: 'typingFloorP95', label: '  the same: 95th percentile frame interval' },
    { key: 'typingRatio', label: '  last keydown to painted over the floor', goal: 3, unit: 'x' },
    { key: 'typingEchoRatio', label: '  slowest echo over the 95th percentile frame', goal: 1, unit: 'x' },
  ],
  async run(ctx) {
    const { driver } = ctx;
    await driver.manage().setTimeouts({ script: 600000 });
    await showDrive(driver, 'P');
    say('drive P shown');
    ({ run, windowTitle } = await import('../../../e2e/lib/harness.js'));
    const big = await typeWord(ctx);
    await showDrive(driver, 'Q');
    const small = await typeWord(ctx);
    const floor = await repaintFloor(driver);
    const echo = Math.max(...big.echoes);
    say(JSON.stringify({ big, small, floor }));
    return {
      typingLast: big.last,
      typingReply: big.reply,
      typingLastSmall: small.last,
      typingShown: big.shown,
      typingEcho: echo,
      typingEchoSmall: Math.max(...small.echoes),
      typingFloor: floor.p50,
      typingFloorP95: floor.p95,
      typingRatio: big.last / floor.p50,
      typingEchoRatio: echo / floor.p95,
    };
  },
};
