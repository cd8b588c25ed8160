// The folder tree on the generated drive's wide folders: opening a folder of
// 1,000 and one of 100,000 files until their rows are on screen, where the
// time of the big one goes, and a scripted scroll through 10,000 of its rows.
import { spawn } from 'node:child_process';
import { marks, repaintFloor, rowShown, until, waitForMark } from '../lib.mjs';

const parent = 'C:/wide/folders';
const big = `${parent}/files-100000`;
const small = `${parent}/files-1000`;
// Rows moved per frame by the scripted scroll: a fast fling through 10,000
// rows, and a wheel's pace through 1,000.
const scrollStep = 20;
const scrollRows = 10000;
const wheelStep = 2;
const wheelRows = 1000;

// Clicks a folder's open arrow from inside the page; the page's time of the click.
const openFolder = (driver, path) =>
  driver.executeScript(
    `const row = [...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === arguments[0]);
     const arrow = row && row.querySelector('button');
     if (!arrow) return null;
     const at = performance.timeOrigin + performance.now();
     arrow.click();
     return at;`,
    path,
  );

// Opens or closes a folder and times it to its rows painted, with the
// reply and the rows' build between. Every earlier change of the rows has
// been painted before: its marks cannot be taken for this one's.
async function timeOpen(driver, path) {
  await until(() => rowShown(driver, path));
  const clicked = await openFolder(driver, path);
  if (clicked === null) throw new Error(`no row for ${path}`);
  const painted = await waitForMark(driver, 'quillvane:tree-rows-painted', clicked);
  const [reply, built] = await marks(driver, ['quillvane:children-reply', 'quillvane:tree-rows-built']);
  return { total: painted - clicked, reply: reply - clicked, build: built - reply, paint: painted - built };
}

// The bare command through the bridge in the page, and the parse of a reply
// of that size on its own.
const bareInvoke = (driver, path) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const qv = window.__QUILLVANE_INTERNALS__;
     (async () => {
       const t0 = performance.now();
       const reply = await qv.invoke('get_folder_children', { driveLetter: 'C', path: arguments[0] });
       const t1 = performance.now();
       const text = JSON.stringify({ ok: true, value: reply });
       const t2 = performance.now();
       JSON.parse(text);
       const t3 = performance.now();
       const tiny = performance.now();
       await qv.invoke('get_folder_children', { driveLetter: 'C', path: 'C:/wide' });
       const t4 = performance.now();
       return { roundTrip: t1 - t0, parse: t3 - t2, bytes: text.length, fixed: t4 - tiny };
     })().then(done, (e) => done({ error: String(e) }));`,
    path,
  );

// Scrolls the row area by a fixed step each frame and notes the frame intervals.
const scripted = (driver, step, rows) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [step, rows] = [arguments[0], arguments[1]];
     const area = document.querySelector('[data-view=tree] [data-part=tree-rows]');
     area.scrollTop = 0;
     const rowHeight = 28;
     const end = rows * rowHeight;
     const times = [];
     const frame = (t) => {
       times.push(t);
       if (area.scrollTop >= end) {
         const gaps = times.slice(1).map((x, i) => x - times[i]).sort((a, b) => a - b);
         done({ p95: gaps[Math.floor(gaps.length * 0.95)], worst: gaps[gaps.length - 1], frames: gaps.length });
         return;
       }
       area.scrollTop += step * rowHeight;
       requestAnimationFrame(frame);
     };
     requestAnimationFrame(() => requestAnimationFrame(frame));`,
    step,
    rows,
  );

// The back end alone: the same drive scanned by quillvane-invoke, then the
// command answered three times; the best of them.
function backEndAlone(invokeBin, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(invokeBin, [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
    const times = [];
    let sentAt = 0;
    let answers = 0;
    const send = (line) => {
      sentAt = performance.now();
      child.stdin.write(`${line}\n`);
    };
    const next = () => {
      if (answers >= 2) times.push(performance.now() - sentAt);
      if (answers >= 4) {
        child.stdin.end();
        return;
      }
      send(JSON.stringify({ cmd: 'get_folder_children', args: { driveLetter: 'C', path: big } }));
    };
    // Answers are found by their line ends in each chunk as it comes: the
    // chunks of a 30 MB line are never joined.
    child.stdout.on('data', (chunk) => {
      for (let at = chunk.indexOf(10); at >= 0; at = chunk.indexOf(10, at + 1)) {
        answers += 1;
        next();
      }
    });
    child.on('error', reject);
    child.on('exit', () => resolve(Math.min(...times)));
    send(JSON.stringify({ cmd: 'scan_drive', args: { driveLetter: 'C' } }));
  });
}

export default {
  name: 'tree',
  rows: [
    { key: 'small', label: 'tree: open a 1,000-file folder, click to rows painted', goal: 50 },
    { key: 'smallReply', label: '  of which click to reply in the store' },
    { key: 'smallBuild', label: '  of which reply to rows built (merge, sort by size)' },
    { key: 'smallPaint', label: '  of which rows built to painted' },
    { key: 'big', label: 'tree: open a 100,000-file folder, click to rows painted', goal: 500 },
    { key: 'bigReply', label: '  of which click to reply in the store (back end, bridge, parse)' },
    { key: 'bigBuild', label: '  of which reply to rows built (merge, sort by size)' },
    { key: 'bigPaint', label: '  of which rows built to painted' },
    { key: 'backEnd', label: 'get_folder_children 100,000 files: back end alone (quillvane-invoke)' },
    { key: 'roundTrip', label: 'get_folder_children 100,000 files: bare invoke in the page, parsed' },
    { key: 'parse', label: '  of which JSON.parse of the reply in the page' },
    { key: 'fixed', label: 'get_folder_children of a 2-entry folder: bare invoke in the page' },
    { key: 'replyMiB', label: 'get_folder_children 100,000 files: reply size', unit: 'MiB' },
    { key: 'scrollP95', label: `tree: scroll 10,000 rows (${scrollStep} a frame): 95th percentile frame interval`, goal: 17 },
    { key: 'scrollOverArea', label: '  over its floor, the row area’s bare repaint in the same start (goal: at most 1.5)', unit: 'x' },
    { key: 'scrollWorst', label: 'tree: scroll 10,000 rows: slowest frame interval' },
    { key: 'wheelP95', label: `tree: scroll 1,000 rows (${wheelStep} a frame): 95th percentile frame interval`, goal: 17 },
    { key: 'wheelWorst', label: 'tree: scroll 1,000 rows: slowest frame interval' },
    { key: 'areaP95', label: 'the tree’s row area repainted each frame, nothing else: 95th percentile frame interval (the scroll’s floor)' },
    { key: 'floorP50', label: 'the whole window repainted each frame, nothing else: median frame interval' },
    { key: 'floorP95', label: '  95th percentile frame interval' },
  ],
  async run(ctx) {
    const { driver } = ctx;
    await driver.manage().setTimeouts({ script: 300000 });
    for (const path of ['C:/wide', parent]) await timeOpen(driver, path);
    const one = await timeOpen(driver, small);
    await timeOpen(driver, small);
    const hundred = await timeOpen(driver, big);
    const scroll = await scripted(driver, scrollStep, scrollRows);
    const wheel = await scripted(driver, wheelStep, wheelRows);
    const area = await repaintFloor(driver, '[data-view=tree] [data-part=tree-rows]');
    const floor = await repaintFloor(driver);
    const bare = await bareInvoke(driver, big);
    const backEnd = ctx.invoke ? await backEndAlone(ctx.invoke, ctx.env) : null;
    return {
      small: one.total,
      smallReply: one.reply,
      smallBuild: one.build,
      smallPaint: one.paint,
      big: hundred.total,
      bigReply: hundred.reply,
      bigBuild: hundred.build,
      bigPaint: hundred.paint,
      backEnd,
      roundTrip: bare.roundTrip,
      parse: bare.parse,
      fixed: bare.fixed,
      replyMiB: bare.bytes / 1048576,
      scrollP95: scroll.p95,
      scrollOverArea: scroll.p95 / area.p95,
      scrollWorst: scroll.worst,
      wheelP95: wheel.p95,
      wheelWorst: wheel.worst,
      areaP95: area.p95,
      floorP50: floor.p50,
      floorP95: floor.p95,
    };
  },
};
