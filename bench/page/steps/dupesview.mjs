// The duplicates view at the size of its largest report, beside a small one,
// in the same start: drive R holds 500 groups of 41 identical copies, drive S
// 25 groups of 41, drive T 20,000 distinct files in its root. On each report:
// "Find duplicates" to its summary and first screen painted (from the click,
// and from the reply's arrival in the page), "Select Duplicates" to the first
// boxes painted, and one tick, click to its box's frame painted, with many
// copies ticked already (5,000 of the large report, 1,000 of the small).
// Then every copy of the large report ticked and staged (one kept per group:
// 20,000 staged), and "Commit Deletions" opening its dialog, against staging
// the 20,000 files of drive T selected in the tree and opening the dialog on
// them. Nothing is deleted.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { showDrive, until } from '../lib.mjs';
import { timed } from './queue.mjs';

const view = '[data-view=duplicates]';
const say = (what) => process.env.QUILLVANE_BENCH_VERBOSE && process.stderr.write(`dupes-view: ${what}\n`);
const reports = { R: { groups: 500, copies: 41, ticked: 5000 }, S: { groups: 25, copies: 41, ticked: 1000 } };
const treeFiles = 20000;

// Each group's copies of a size of their own, so that only they are compared.
function makeGroups(dir, groups, copies) {
  // Beside the drive, not in it.
  const done = `${dir}.made`;
  if (existsSync(done)) return;
  for (let g = 0; g < groups; g += 1) {
    const name = String(g).padStart(3, '0');
    const folder = join(dir, 'groups', `g${name}`);
    mkdirSync(folder, { recursive: true });
    const bytes = Buffer.alloc(100 + g, `group ${name} `);
    for (let c = 0; c < copies; c += 1) writeFileSync(join(folder, `c${String(c).padStart(2, '0')}.bin`), bytes);
  }
  writeFileSync(done, '');
}

function makeFlat(dir, files) {
  // Beside the drive, not in it.
  const done = `${dir}.made`;
  if (existsSync(done)) return;
  mkdirSync(dir, { recursive: true });
  for (let i = 0; i < files; i += 1) writeFileSync(join(dir, `f${String(i).padStart(5, '0')}.bin`), `file ${String(i).padStart(10, '0')}`);
  writeFileSync(done, '');
}

// The drives this step adds to the drive table, made under `data` once.
export function dupesViewDrives(data) {
  const drives = {};
  for (const [letter, { groups, copies }] of Object.entries(reports)) {
    drives[letter] = join(data, `dupes-view-${groups}x${copies}`);
    makeGroups(drives[letter], groups, copies);
  }
  drives.T = join(data, `dupes-view-flat-${treeFiles}`);
  makeFlat(drives.T, treeFiles);
  return drives;
}

const buttonIn = (scope, start) =>
  `[...document.querySelectorAll(${JSON.stringify(`${scope} button`)})].find((b) => b.innerText.trim().startsWith(${JSON.stringify(start)}))`;
const queueCount = "document.querySelector('[data-view=deletion-queue] [data-part=count]')";
// Clicks what `find` finds, timed from the click: finding a button by its
// text lays the page out, which is no part of what the click costs.
const clickTimed = async (driver, find, done) => {
  await driver.executeScript(`window.__qvTarget = ${find}`);
  return timed(driver, 'window.__qvTarget.click()', done);
};
const commitButton = buttonIn('[data-view=deletion-queue]', 'Commit Deletions');
// Waits for the page to stop changing: 30 frames in a row with nothing in
// the document changed (a report still being drawn or redrawn changes it).
const quiet = (driver) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     let still = 0;
     const seen = new MutationObserver(() => (still = 0));
     seen.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
     const frame = () => {
       still += 1;
       if (still >= 30) { seen.disconnect(); done(); } else requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);`,
  );

// Opens the dialog on the queue and closes it again, then empties the queue.
async function dialogOnQueue(driver) {
  const took = await clickTimed(driver, commitButton, "!!document.querySelector('[data-view=delete-confirm]')");
  await driver.executeScript(
    "[...document.querySelectorAll('[data-view=delete-confirm] button')].find((b) => b.innerText.trim() === 'Cancel').click()",
  );
  await until(() => driver.executeScript("return !document.querySelector('[data-view=delete-confirm]')"));
  await driver.executeScript(`${buttonIn('[data-view=deletion-queue]', 'Clear')}.click()`);
  await until(() => driver.executeScript("return !document.querySelector('[data-view=deletion-queue]')"));
  return took;
}

// Ticks the copies the filter keeps (by group and copy number) that are not ticked yet.
const tick = (driver, keep) =>
  driver.executeScript(
    `const keep = ${keep};
     for (const row of document.querySelectorAll('${view} [data-part=groups] [data-path]')) {
       const [, g, c] = /g(\\d+)\\/c(\\d+)\\.bin$/.exec(row.dataset.path).map(Number);
       const box = row.querySelector('input[type=checkbox]');
       if (keep(g, c) && !box.checked) box.click();
     }`,
  );

async function report(driver, letter, { groups, copies, ticked }) {
  const rows = groups * copies;
  await showDrive(driver, letter);
  await driver.executeScript("document.querySelector('[data-view=heatmap-panel] [data-tab=duplicates]').click()");
  await until(() => driver.executeScript(`return !!document.querySelector('${view} select')`));
  await driver.executeScript(
    `const s = document.querySelector('${view} select');
     s.value = '0';
     s.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await quiet(driver);
  const found = await driver.executeAsyncScript(
    `const finish = arguments[arguments.length - 1];
     const t0 = performance.now();
     document.querySelector('${view} [data-part=search]').click();
     const check = () => {
       if (document.querySelector('${view} [data-part=summary]') && document.querySelector('${view} [data-part=groups] [data-path]'))
         requestAnimationFrame(() => {
           const now = performance.now();
           const reply = performance.getEntriesByName('quillvane:duplicates-reply').at(-1);
           finish({ click: now - t0, reply: reply && reply.startTime > t0 ? now - reply.startTime : null });
         });
       else if (performance.now() - t0 > 300000) finish(null);
       else requestAnimationFrame(check);
     };
     requestAnimationFrame(check);`,
  );
  if (!found) throw new Error(`no report on drive ${letter}`);
  say(`${letter}: found ${JSON.stringify(found)}`);
  await until(() => driver.executeScript(`return document.querySelectorAll('${view} [data-part=groups] [data-path]').length === ${rows}`), 120000);
  await quiet(driver);

  const boxes = `document.querySelectorAll('${view} [data-part=groups] input[type=checkbox]')`;
  const select = await clickTimed(driver, buttonIn(view, 'Select Duplicates'), `${boxes}.length > 0`);
  await until(() => driver.executeScript(`return ${boxes}.length === ${rows}`), 120000);
  // The first copies of every group, up to the count, leave the top row of
  // the view unticked.
  const per = Math.ceil(ticked / groups);
  await tick(driver, `(g, c) => c >= 1 && c <= ${per} && (c - 1) * ${groups} + g < ${ticked}`);
  const stageWith = (n) => `!!${buttonIn(view, `Stage ${n} `)}`;
  await until(() => driver.executeScript(`return ${stageWith(ticked)}`), 120000);
  await quiet(driver);
  const first = `document.querySelector('${view} [data-part=groups] [data-path$="/c00.bin"]')`;
  const one = await clickTimed(
    driver,
    `${first}.querySelector('input[type=checkbox]')`,
    `${first}.querySelector('input[type=checkbox]').checked && ${first}.getAttribute('aria-selected') === 'true'`,
  );
  say(`${letter}: select ${select.toFixed(0)} ms, one tick ${one.toFixed(0)} ms`);
  return { found, select, one, rows };
}

export default {
  name: 'dupes-view',
  rows: [
    { key: 'dvFindBig', label: 'duplicates view, 500 x 41 copies: "Find duplicates", click to summary and first screen painted' },
    { key: 'dvReplyBig', label: '  reply in the page to summary and first screen painted' },
    { key: 'dvFindSmall', label: 'duplicates view, 25 x 41 copies: the same, click to painted' },
    { key: 'dvReplySmall', label: '  reply in the page to painted' },
    { key: 'dvReplyX', label: '  reply to painted, 500 x 41 over 25 x 41 (goal at most 2)', unit: 'x' },
    { key: 'dvSelectBig', label: 'duplicates view, 500 x 41: "Select Duplicates" to the first boxes painted' },
    { key: 'dvSelectSmall', label: '  25 x 41' },
    { key: 'dvSelectX', label: '  500 x 41 over 25 x 41 (goal at most 2)', unit: 'x' },
    { key: 'dvTickBig', label: 'duplicates view, 500 x 41, 5,000 ticked: one tick, click to its box painted' },
    { key: 'dvTickSmall', label: '  25 x 41, 1,000 ticked' },
    { key: 'dvTickX', label: '  500 x 41 over 25 x 41 (goal at most 2)', unit: 'x' },
    { key: 'dvStaged', label: 'duplicates view: copies staged with every copy ticked (one kept per group)', unit: 'count' },
    { key: 'dvStage', label: 'duplicates view: stage them, click to the queue’s count painted' },
    { key: 'dvDialog', label: '  "Commit Deletions", click to its dialog painted' },
    { key: 'dvTreeStage', label: 'tree: stage 20,000 selected files, click to the queue’s count painted' },
    { key: 'dvTreeDialog', label: '  "Commit Deletions", click to its dialog painted' },
    { key: 'dvStageX', label: 'staging and the dialog, duplicates view over the tree (goal at most 1.3)', unit: 'x' },
  ],
  async run(ctx) {
    const { driver } = ctx;
    if (!/(?:^|,)R=/.test(ctx.env.QUILLVANE_DRIVES)) return {};
    await driver.manage().setTimeouts({ script: 600000 });

    // The tree: every file of drive T selected, staged, the dialog opened.
    await showDrive(driver, 'T');
    // Rows keep their elements by slot: the first file is the topmost one.
    const firstFile =
      "[...document.querySelectorAll('[data-view=tree] [data-path^=\"T:/f\"]')].sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))[0]";
    await until(() => driver.executeScript(`return !!${firstFile}`));
    await driver.executeScript(`${firstFile}.click()`);
    const stageButton = `document.querySelector('[data-part=selection] button[title="Add the selected items to the deletion queue"]')`;
    await driver.executeScript(
      "document.querySelector('[data-view=tree] [data-part=tree-rows]').dispatchEvent(new KeyboardEvent('keydown', { key: 'End', shiftKey: true, bubbles: true, cancelable: true }))",
    );
    await until(() => driver.executeScript(`return ${stageButton}.innerText.trim().endsWith('(${treeFiles})')`));
    await quiet(driver);
    const treeStage = await clickTimed(driver, stageButton, `${queueCount}?.innerText === '${treeFiles}'`);
    await quiet(driver);
    const treeDialog = await dialogOnQueue(driver);
    say(`tree: stage ${treeStage.toFixed(0)} ms, dialog ${treeDialog.toFixed(0)} ms`);

    const small = await report(driver, 'S', reports.S);
    const big = await report(driver, 'R', reports.R);

    // Every copy of the large report ticked and staged; the dialog on them.
    await tick(driver, '() => true');
    await until(() => driver.executeScript(`return !!${buttonIn(view, `Stage ${big.rows} `)}`), 120000);
    await quiet(driver);
    const staged = big.rows - reports.R.groups;
    const stage = await clickTimed(driver, buttonIn(view, 'Stage '), `${queueCount}?.innerText === '${staged}'`);
    await quiet(driver);
    const dialog = await dialogOnQueue(driver);
    say(`dupes: stage ${stage.toFixed(0)} ms, dialog ${dialog.toFixed(0)} ms`);
    await driver.executeScript(`${buttonIn(view, 'Close Selection')}?.click()`);

    const over = (a, b) => (a != null && b ? a / b : null);
    return {
      dvFindBig: big.found.click,
      dvReplyBig: big.found.reply,
      dvFindSmall: small.found.click,
      dvReplySmall: small.found.reply,
      dvReplyX: over(big.found.reply, small.found.reply),
      dvSelectBig: big.select,
      dvSelectSmall: small.select,
      dvSelectX: over(big.select, small.select),
      dvTickBig: big.one,
      dvTickSmall: small.one,
      dvTickX: over(big.one, small.one),
      dvStaged: staged,
      dvStage: stage,
      dvDialog: dialog,
      dvTreeStage: treeStage,
      dvTreeDialog: treeDialog,
      dvStageX: over(stage + dialog, treeStage + treeDialog),
    };
  },
};
