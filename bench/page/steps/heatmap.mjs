// The heat-map panel on the generated drive, in two steps. Right after the
// scan (so that the tree's figures are not shared with it): the drive root's
// files heat map (its four levels hold the 100,000-file folder too) from the
// request sent when the result came to its tiles on screen, with the layout
// alone. After the tree's step: a second showing of the same folder from the
// subtree cache, the largest folder of the generated tree, the wide folder
// itself and the pointer moving over its map.
import { marks, repaintFloor, residentMiB, rowShown, sleep, until, waitForMark, webProcessOf } from '../lib.mjs';

const wide = 'C:/wide';
const big = `${wide}/folders/files-100000`;
const names = [
  'quillvane:subtree-request',
  'quillvane:subtree-reply',
  'quillvane:heatmap-layout-start',
  'quillvane:heatmap-layout-done',
  'quillvane:heatmap-painted',
];

// Clicks inside the page and returns the page's time of the click.
const clickAt = (driver, selector, path = null) =>
  driver.executeScript(
    `const all = [...document.querySelectorAll(arguments[0])];
     const el = arguments[1] === null ? all[0] : all.find((e) => e.dataset.path === arguments[1]);
     if (!el) return null;
     const at = performance.timeOrigin + performance.now();
     el.click();
     return at;`,
    selector,
    path,
  );

const tileCount = (driver) =>
  driver.executeScript("const a = document.querySelector('[data-view=files-heatmap] [data-part=heatmap-area]'); return a ? Number(a.dataset.tiles) : -1");

// The parts of one showing, from its request (or click) to the tiles on screen.
async function showing(driver, from) {
  const painted = await waitForMark(driver, 'quillvane:heatmap-painted', from);
  const [request, reply, start, done] = await marks(driver, names);
  const asked = request !== null && request >= from;
  return {
    total: painted - from,
    reply: asked ? reply - request : null,
    layout: done - start,
    paint: painted - done,
    asked,
  };
}

// The shown folder's `get_subtree` as the heat map asks it, straight through
// the bridge: from the call to the reply's value in the page.
const bareSubtree = (driver) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const path = document.querySelector('[data-view=heatmap-panel] [data-part=breadcrumb] [aria-current=location]').dataset.path;
     const t0 = performance.now();
     window.__QUILLVANE_INTERNALS__.invoke('get_subtree', { driveLetter: 'C', path, maxDepth: arguments[0] })
       .then(() => done(performance.now() - t0), (e) => done({ error: String(e) }));`,
    4,
  );

// Opens the wide folders in the tree as the tree's step leaves them, for a
// run without that step.
async function openWide(driver) {
  for (const path of [wide, `${wide}/folders`, big]) {
    await until(() => rowShown(driver, path));
    const clicked = await driver.executeScript(
      `const row = [...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === arguments[0]);
       const arrow = row.querySelector('.tree-toggle');
       if (arrow.getAttribute('aria-expanded') === 'true') return null;
       const at = performance.timeOrigin + performance.now();
       arrow.click();
       return at;`,
      path,
    );
    if (clicked !== null) await waitForMark(driver, 'quillvane:tree-rows-painted', clicked);
  }
}

// Moves the pointer over the map one step a frame and notes the frame intervals.
const hover = (driver, frames) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const frames = arguments[0];
     const canvas = document.querySelector('[data-view=files-heatmap] canvas[role=img]');
     const box = canvas.getBoundingClientRect();
     const times = [];
     let i = 0;
     const frame = (t) => {
       times.push(t);
       if (i >= frames) {
         const gaps = times.slice(1).map((x, k) => x - times[k]).sort((a, b) => a - b);
         done({ p95: gaps[Math.floor(gaps.length * 0.95)], worst: gaps[gaps.length - 1] });
         return;
       }
       const f = (i % 60) / 60;
       canvas.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: box.left + 4 + f * (box.width - 8), clientY: box.top + 4 + ((i * 7) % 97) / 97 * (box.height - 8) }));
       i += 1;
       requestAnimationFrame(frame);
     };
     requestAnimationFrame(() => requestAnimationFrame(frame));`,
    frames,
  );

export const first = {
  name: 'heatmap-root',
  rows: [
    { key: 'root', label: 'files heat map, drive root (4 levels), request to tiles painted', goal: 300 },
    { key: 'rootReply', label: '  of which request to reply in the page (back end, bridge, parse)' },
    { key: 'rootLayout', label: '  of which hierarchy and layout', goal: 30 },
    { key: 'rootPaint', label: '  of which drawn to painted' },
    { key: 'rootTiles', label: 'files heat map, drive root: tiles drawn', unit: 'count' },
    { key: 'rootBare', label: 'get_subtree of the same folder and depth: bare invoke in the page, parsed (the floor)' },
    { key: 'rootRatio', label: '  request to tiles painted over that floor', goal: 1.3, unit: 'x' },
  ],
  async run(ctx) {
    const { driver } = ctx;
    // The request went out when the result came.
    await waitForMark(driver, 'quillvane:heatmap-painted');
    const [request] = await marks(driver, names);
    const root = await showing(driver, request);
    const tiles = await tileCount(driver);
    const bare = await bareSubtree(driver);
    return {
      root: root.total,
      rootReply: root.reply,
      rootLayout: root.layout,
      rootPaint: root.paint,
      rootTiles: tiles,
      rootBare: bare,
      rootRatio: root.total / bare,
    };
  },
};

export const more = {
  name: 'heatmap',
  rows: [
    { key: 'other', label: 'files heat map, drive root in the other tab (larger), click to tiles painted' },
    { key: 'otherLayout', label: '  of which hierarchy and layout' },
    { key: 'again', label: 'files heat map, drive root shown again in that tab, click to tiles painted', goal: 50 },
    { key: 'againAsked', label: '  get_subtree requests of both showings', unit: 'count' },
    { key: 'plain', label: 'files heat map, the largest folder of the generated tree (4 levels), click to tiles painted', goal: 300 },
    { key: 'plainReply', label: '  of which request to reply in the page' },
    { key: 'plainLayout', label: '  of which hierarchy and layout', goal: 30 },
    { key: 'plainTiles', label: '  tiles drawn', unit: 'count' },
    { key: 'hmBig', label: 'files heat map, the 100,000-file folder, click to tiles painted' },
    { key: 'hmBigReply', label: '  of which request to reply in the page' },
    { key: 'hmBigLayout', label: '  of which hierarchy and layout' },
    { key: 'hmBigTiles', label: 'files heat map, the 100,000-file folder: tiles drawn', unit: 'count' },
    { key: 'hoverP95', label: 'files heat map, the 100,000-file folder: pointer moving, 95th percentile frame interval', goal: 17 },
    { key: 'hoverWorst', label: '  slowest frame interval' },
    { key: 'hoverFloor', label: '  the map’s area repainted each frame, nothing else: 95th percentile frame interval (its floor)' },
    { key: 'hmMemory', label: 'web process resident memory, after the heat maps', unit: 'MiB' },
  ],
  async run(ctx) {
    const { driver } = ctx;
    await driver.manage().setTimeouts({ script: 300000 });
    // The same folder in the other tab, then the overview heat map and that
    // tab again: from the subtree cache.
    const other = await showing(driver, await clickAt(driver, '[data-view=heatmap-panel] [data-tab=filesHeat]'));
    await clickAt(driver, '[data-view=heatmap-panel] [data-tab=overviewHeat]');
    await until(() => driver.executeScript("return !!document.querySelector('[data-view=overview-heatmap] [data-part=heatmap-area][data-state=tiles]')"));
    const again = await showing(driver, await clickAt(driver, '[data-view=heatmap-panel] [data-tab=filesHeat]'));

    // The largest folder of the generated tree itself (its rows come first
    // under the root, largest first), chosen in the tree.
    await driver.executeScript("document.querySelector('[data-view=tree] [data-part=tree-rows]').scrollTop = 0");
    await sleep(100);
    const folderRow = await driver.executeScript(
      `const rows = [...document.querySelectorAll('[data-view=tree] [data-path]')];
       const row = rows.find((r) => /^C:\\/[^/]+$/.test(r.dataset.path) && r.dataset.path !== arguments[0] && r.querySelector('.tree-toggle'));
       return row ? row.dataset.path : null;`,
      wide,
    );
    const plain = await showing(driver, await clickAt(driver, '[data-view=tree] [data-path]', folderRow));
    const plainTiles = await tileCount(driver);

    // The wide folder, which the tree's step left open: its row chosen.
    if (!ctx.steps.includes('tree')) await openWide(driver);
    await until(() => rowShown(driver, big));
    const chosen = await clickAt(driver, '[data-view=tree] [data-path]', big);
    const bigShown = await showing(driver, chosen);
    const bigTiles = await tileCount(driver);
    const moving = await hover(driver, 180);
    const floor = await repaintFloor(driver, '[data-view=files-heatmap] [data-part=heatmap-area]');
    const web = webProcessOf(ctx.pid);
    const memory = web ? residentMiB(web) : null;

    return {
      other: other.total,
      otherLayout: other.layout,
      again: again.total,
      againAsked: (other.asked ? 1 : 0) + (again.asked ? 1 : 0),
      plain: plain.total,
      plainReply: plain.reply,
      plainLayout: plain.layout,
      plainTiles,
      hmBig: bigShown.total,
      hmBigReply: bigShown.reply,
      hmBigLayout: bigShown.layout,
      hmBigTiles: bigTiles,
      hoverP95: moving.p95,
      hoverWorst: moving.worst,
      hoverFloor: floor.p95,
      hmMemory: memory,
    };
  },
};
