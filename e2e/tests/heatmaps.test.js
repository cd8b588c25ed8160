// The heat-map panel through the real window on a fixture drive: every tab
// shows its view, a tile of the files heat map is clicked at the rectangle the
// layout gives it and its file is revealed in the tree, and a deleted file
// leaves both heat maps.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { hierarchy, treemap } from '../../ui/node_modules/d3-hierarchy/dist/d3-hierarchy.mjs';
import { invoke, makeHome, pickDrive, screenshot, startSession, until, waitForStartPage } from '../lib/harness.js';

function fillDrive(root) {
  mkdirSync(join(root, 'docs'), { recursive: true });
  mkdirSync(join(root, 'pics'), { recursive: true });
  for (const [name, size] of [['big.bin', 400_000], ['mid.txt', 150_000], ['small.txt', 60_000]])
    writeFileSync(join(root, 'docs', name), Buffer.alloc(size, 1));
  writeFileSync(join(root, 'pics', 'photo.png'), Buffer.alloc(250_000, 2));
}

// The files heat map's tiles as the library lays them out: the reply to four
// levels, folders at the last level or without children as one tile, each
// item at least 1, 1 px apart, whole pixels, more than 2 px each way.
function tilesOf(reply, width, height) {
  const convert = (entry, level) => {
    const folder = entry.kind !== 'file';
    const node = { name: entry.name, path: entry.path, value: folder ? entry.totalSize : entry.size };
    if (folder && level < 4 && entry.children.length > 0) node.children = entry.children.map((c) => convert(c, level + 1));
    return node;
  };
  const root = { ...convert({ ...reply, kind: 'folder' }, 0) };
  const laid = hierarchy(root, (d) => d.children)
    .sum((d) => (d.children ? 0 : Math.max(1, d.value)))
    .sort((a, b) => b.value - a.value);
  return treemap().size([width, height]).paddingInner(1).round(true)(laid)
    .leaves()
    .filter((n) => n.x1 - n.x0 > 2 && n.y1 - n.y0 > 2)
    .map((n) => ({ path: n.data.path, x0: n.x0, y0: n.y0, x1: n.x1, y1: n.y1 }));
}

const tabs = [
  ['overview', ['files-heatmap', 'file-type-breakdown']],
  ['overviewHeat', ['overview-heatmap']],
  ['filesHeat', ['files-heatmap']],
  ['fileTypes', ['file-types']],
  ['largest', ['largest-files']],
  ['duplicates', ['duplicates']],
];

const shownViews = (driver) =>
  driver.executeScript(
    "return [...document.querySelectorAll('[data-view=heatmap-panel] [role=tabpanel] [data-view]')].map((e) => e.dataset.view)",
  );
const areaState = (driver) =>
  driver.executeScript(
    "const a = document.querySelector('[data-view=heatmap-panel] [data-part=heatmap-area]'); return a && `${a.dataset.state}:${a.dataset.tiles}`",
  );
const rowOf = (driver, path) =>
  driver.executeScript(
    "return [...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === arguments[0]) ?? null",
    path,
  );
const tooltip = (driver) =>
  driver.executeScript("const t = document.querySelector('[data-part=heatmap-tooltip]'); return t ? t.innerText : null");
const openTab = (driver, key) => driver.executeScript(`document.querySelector('[data-view=heatmap-panel] [data-tab=${key}]').click()`);

// The shown folder's tiles as laid out for the canvas's size, and the canvas.
async function layout(driver, path) {
  const canvas = await driver.findElement({ css: '[data-view=files-heatmap] canvas[role=img]' });
  const { width, height } = await canvas.getRect();
  const reply = await invoke(driver, 'get_subtree', { driveLetter: 'C', path, maxDepth: 4 });
  assert.equal(reply.ok, true);
  return { canvas, width, height, tiles: tilesOf(reply.value, Math.round(width), Math.round(height)) };
}

// The pointer to the middle of the item's tile (WebDriver measures from the
// element's centre).
async function pointAt(driver, laid, path) {
  const tile = laid.tiles.find((t) => t.path === path);
  assert.ok(tile, `a tile for ${path}`);
  const x = Math.round((tile.x0 + tile.x1) / 2 - laid.width / 2);
  const y = Math.round((tile.y0 + tile.y1) / 2 - laid.height / 2);
  await driver.actions().move({ origin: laid.canvas, x, y }).perform();
  return { x, y };
}

describe('the heat-map panel in the window', () => {
  test('shows every tab, reveals a clicked tile’s file, and drops a deleted file from both heat maps', async () => {
    const home = makeHome();
    fillDrive(home.drive);
    const session = await startSession(home);
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await pickDrive(driver);
      await until(() => rowOf(driver, 'C:/'), 30000, 'the tree');
      for (const [key, views] of tabs) {
        await openTab(driver, key);
        await until(async () => JSON.stringify(await shownViews(driver)) === JSON.stringify(views), 10000, `the ${key} tab`);
      }
      await openTab(driver, 'overview');
      await until(async () => (await areaState(driver))?.startsWith('tiles:'), 15000, 'the files heat map');
      await screenshot(driver, 'heatmap-overview.png');

      // A tile clicked where the layout puts it.
      let laid = await layout(driver, 'C:/');
      assert.equal(await areaState(driver), `tiles:${laid.tiles.length}`);
      const at = await pointAt(driver, laid, 'C:/docs/mid.txt');
      await until(async () => (await tooltip(driver))?.startsWith('mid.txt\n'), 10000, 'the tooltip');
      await driver.actions().move({ origin: laid.canvas, ...at }).click().perform();
      await until(async () => (await (await rowOf(driver, 'C:/docs/mid.txt'))?.getAttribute('aria-selected')) === 'true', 10000, 'the revealed row');
      const crumbs = () =>
        driver.executeScript("return [...document.querySelectorAll('[data-part=breadcrumb] button')].map((b) => b.dataset.path)");
      await until(async () => JSON.stringify(await crumbs()) === '["C:/","C:/docs"]', 10000, 'the breadcrumb').catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await crumbs())}`);
      });

      // Deleted permanently from the tree: gone from the files heat map of its folder.
      laid = await layout(driver, 'C:/docs');
      await until(async () => (await areaState(driver)) === `tiles:${laid.tiles.length}`, 10000, 'the folder’s map');
      assert.deepEqual(laid.tiles.map((t) => t.path), ['C:/docs/big.bin', 'C:/docs/mid.txt', 'C:/docs/small.txt']);
      // After the click, another tile hovered: the tooltip follows to it.
      await pointAt(driver, laid, 'C:/docs/big.bin');
      await until(async () => (await tooltip(driver))?.startsWith('big.bin\n'), 10000, 'the tooltip of another tile');
      await driver.actions().sendKeys(Key.DELETE).perform();
      await driver.findElement({ css: '[data-view=delete-confirm] input[type=checkbox]' }).click();
      await driver.findElement({ css: '[data-view=delete-confirm] input[type=text]' }).sendKeys('Crk Q locb');
      await driver.findElement({ css: '[data-view=delete-confirm] [data-part=confirm]' }).click();
      await until(() => driver.executeScript("return !document.querySelector('[data-view=delete-confirm]')"), 15000, 'the deletion');
      laid = await layout(driver, 'C:/docs');
      assert.deepEqual(laid.tiles.map((t) => t.path), ['C:/docs/big.bin', 'C:/docs/small.txt']);
      await until(async () => (await areaState(driver)) === 'tiles:2', 10000, 'the map without the file');
      await pointAt(driver, laid, 'C:/docs/small.txt');
      await until(async () => (await tooltip(driver))?.startsWith('small.txt\n'), 10000, 'the tooltip of a tile left');

      // The overview heat map of the folder lists the rest only.
      await openTab(driver, 'overviewHeat');
      const overviewPaths = () =>
        driver.executeScript("return [...document.querySelectorAll('[data-view=overview-heatmap] [data-part=heatmap-area] [data-path]')].map((b) => b.dataset.path)");
      await until(async () => (await overviewPaths()).length === 2, 10000, 'the overview tiles').catch(async (e) => {
        await screenshot(driver, 'heatmap-overview-failed.png');
        throw new Error(`${e.message}: ${JSON.stringify(await overviewPaths())}`);
      });
      assert.deepEqual(await overviewPaths(), ['C:/docs/big.bin', 'C:/docs/small.txt']);
      await screenshot(driver, 'heatmap-after-delete.png');
    } finally {
      await session.quit();
    }
  });
});
