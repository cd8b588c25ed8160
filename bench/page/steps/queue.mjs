// The deletion queue at scale, on the 100,000-file folder (two halves of
// equal sizes, "a-" and "b-" names): every row selected with Shift+End and
// staged, one item removed, the dialog opened on the queue; then the "a-"
// half committed to the trash through the window against the "b-" half
// through the back end alone. Deletions go to the bench's own trash (its own
// data folder and home); the files are put back from it afterwards and the
// trash emptied, so every start finds the folder as made.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { repaintFloor, residentMiB, rowShown, until, webProcessOf } from '../lib.mjs';

const parent = 'C:/wide/folders';
const big = `${parent}/files-100000`;
const half = 50000;

const rowIn = (path) => `[...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === ${JSON.stringify(path)})`;

// Runs `act` in the page and waits, frame by frame, until `done` holds; the
// milliseconds from before `act` to the frame after (the change painted).
// Fails after two minutes.
export const timed = async (driver, act, done) => {
  const took = await driver.executeAsyncScript(
    `const finish = arguments[arguments.length - 1];
     const t0 = performance.now();
     ${act};
     const check = () => {
       if (${done}) requestAnimationFrame(() => finish(performance.now() - t0));
       else if (performance.now() - t0 > 120000) finish(null);
       else requestAnimationFrame(check);
     };
     requestAnimationFrame(check);`,
  );
  if (took === null) throw new Error(`never came: ${done}`);
  return took;
};

// The page's running counts (mirrors sent, progress events delivered) and
// its marks, as page time.
const pageCounts = (driver) =>
  driver.executeScript(`
    const last = (n) => performance.getEntriesByName(n).at(-1);
    return {
      mirrors: last('quillvane:queue-mirror')?.detail ?? 0,
      progress: last('quillvane:delete-progress')?.detail ?? 0,
      replied: last('quillvane:delete-replied')?.startTime ?? null,
      now: performance.now(),
    };`);

const openArrow = (driver, path) =>
  driver.executeScript(`const row = ${rowIn(path)}; const b = row && row.querySelector('button.tree-toggle'); if (b && b.getAttribute('aria-expanded') !== 'true') b.click(); return !!row;`);

// The last "a-" row, 49,999 rows below the first one (drawn now): the
// tree is scrolled to where it stands, and its path read there.
async function lastOfFirstHalf(driver, firstA) {
  const top = await driver.executeScript(
    `const row = ${rowIn('__FIRST__')};
     const top = row ? parseFloat(row.style.top) : NaN;
     const area = document.querySelector('[data-view=tree] [data-part=tree-rows]');
     const want = top + ${half - 1} * 28;
     area.scrollTop = want - area.clientHeight / 2;
     return want;`.replace(JSON.stringify('__FIRST__'), JSON.stringify(firstA)),
  );
  if (!Number.isFinite(top)) throw new Error('the first row of the half is not drawn');
  let path = null;
  await until(async () => {
    path = await driver.executeScript(
      `const row = [...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => parseFloat(r.style.top) === arguments[0]);
       return row ? row.dataset.path : null;`,
      top,
    );
    return path !== null;
  });
  if (!path.startsWith(`${big}/a-`)) throw new Error(`not the half's last row: ${path}`);
  return path;
}

// A bare mcp_sync_queue of 100,000 made-up items from the page, then an
// empty one, which puts the page's own queue (empty by then) back.
const bareMirror = (driver) =>
  driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const qv = window.__QUILLVANE_INTERNALS__;
    const items = [];
    for (let i = 0; i < 100000; i += 1) items.push({ path: 'C:/bench/x' + i, name: 'x' + i, size: i, isFolder: false, source: 'user' });
    const t0 = performance.now();
    qv.invoke('mcp_sync_queue', { items }).then(() => qv.invoke('mcp_sync_queue', { items: [] })).then(() => done(performance.now() - t0), (e) => done(null));`);

// The official SDK client, as the back end's own client test installs it.
const sdk = join(dirname(fileURLToPath(import.meta.url)), '../../../tests/mcp/client/node_modules/@modelcontextprotocol/sdk/dist/esm/client');

const p99 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.99))];

// An assistant stages 10,000 of the folder's files in 50 calls of 200, then
// unstages them in 50 calls; each call's 99th percentile against get_status
// alone, and the time from the last answer until the page's queue is empty.
async function assistant(driver, paths) {
  const { Client } = await import(pathToFileURL(join(sdk, 'index.js')).href);
  const { StreamableHTTPClientTransport } = await import(pathToFileURL(join(sdk, 'streamableHttp.js')).href);
  const status = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__QUILLVANE_INTERNALS__.invoke('mcp_enable', {}).then(done, (e) => done({ error: String(e) }));`,
  );
  if (!status?.running) throw new Error(`the assistant server did not start: ${JSON.stringify(status)}`);
  const client = new Client({ name: 'quillvane-bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(status.url), { requestInit: { headers: { Authorization: `Bearer ${status.key}` } } }));
  try {
    const call = async (name, args) => {
      const t0 = performance.now();
      const reply = await client.callTool({ name, arguments: args });
      if (reply.isError) throw new Error(`${name}: ${reply.content[0].text}`);
      return performance.now() - t0;
    };
    const alone = [];
    for (let i = 0; i < 100; i += 1) alone.push(await call('get_status', {}));
    const stage = [];
    for (let i = 0; i < 50; i += 1) stage.push(await call('stage_for_deletion', { paths: paths.slice(i * 200, (i + 1) * 200) }));
    const count = "document.querySelector('[data-view=deletion-queue] [data-part=count]')?.innerText";
    await until(() => driver.executeScript(`return ${count} === '${paths.length}'`));
    const unstage = [];
    for (let i = 0; i < 50; i += 1) unstage.push(await call('unstage', { paths: paths.slice(i * 200, (i + 1) * 200) }));
    const last = performance.now();
    await until(() => driver.executeScript("return !document.querySelector('[data-view=deletion-queue]')"));
    return { status: p99(alone), stage: p99(stage), unstage: p99(unstage), settled: performance.now() - last };
  } finally {
    await client.close().catch(() => undefined);
  }
}

// The back end alone: quillvane-invoke deletes the paths to the same trash.
export function backEndDelete(invokeBin, env, paths) {
  return new Promise((resolve, reject) => {
    const child = spawn(invokeBin, [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
    let out = '';
    let sentAt = 0;
    let took = null;
    child.stdout.on('data', (d) => {
      out += d;
      if (took === null && out.includes('\n')) {
        took = performance.now() - sentAt;
        child.stdin.end();
      }
    });
    child.on('error', reject);
    child.on('exit', () => {
      const answer = JSON.parse(out.split('\n')[0] || 'null');
      const ok = answer?.ok !== false && (answer?.value?.outcomes ?? answer?.outcomes ?? []).every?.((o) => o.success);
      resolve(ok ? took : null);
    });
    sentAt = performance.now();
    child.stdin.write(`${JSON.stringify({ cmd: 'delete_to_recycle_bin', args: { paths, confirmation: 'bench' } })}\n`);
  });
}

// Puts every trashed file back where it came from, then empties the trash.
export function restoreTrash(dataHome) {
  const trash = join(dataHome, 'Trash');
  const info = join(trash, 'info');
  if (existsSync(info))
    for (const entry of readdirSync(info)) {
      const text = readFileSync(join(info, entry), 'utf8');
      const path = /^Path=(.*)$/m.exec(text)?.[1];
      const name = entry.replace(/\.trashinfo$/, '');
      if (path) renameSync(join(trash, 'files', name), decodeURIComponent(path));
    }
  rmSync(trash, { recursive: true, force: true });
}

export default {
  name: 'queue',
  rows: [
    { key: 'selected', label: 'queue: rows selected by Shift+End from the folder’s first (the folder’s and any below it)', unit: 'count' },
    { key: 'select', label: 'queue: select them, key to the toolbar’s counts painted' },
    { key: 'selectX', label: '  x the whole window’s 95th percentile frame (goal at most 6)', unit: 'x' },
    { key: 'stage', label: 'queue: stage them, click to the queue’s count painted' },
    { key: 'bareSync', label: '  a bare mcp_sync_queue of the same items from the page' },
    { key: 'stageX', label: '  x (bare mirror + one floor frame) (goal at most 1.5)', unit: 'x' },
    { key: 'mirrors', label: '  mirrors sent for the click (goal 1)', unit: 'count' },
    { key: 'remove', label: 'queue: remove one of them, click to painted' },
    { key: 'removeX', label: '  x the window floor (goal at most 3)', unit: 'x' },
    { key: 'dialog', label: 'queue: open the dialog on the rest, click to painted' },
    { key: 'dialogX', label: '  x the window floor (goal at most 6)', unit: 'x' },
    { key: 'commit', label: 'queue: commit 50,000 files to the trash, click to the queue emptied' },
    { key: 'deleteBackEnd', label: '  delete_to_recycle_bin of the other 50,000 by quillvane-invoke' },
    { key: 'commitX', label: '  x the back end alone (goal at most 1.3)', unit: 'x' },
    { key: 'afterReply', label: '  of which the reply to the queue emptied' },
    { key: 'progress', label: '  "delete-progress" events delivered', unit: 'count' },
    { key: 'aiStatus', label: 'assistant: get_status alone, 99th percentile' },
    { key: 'aiStage', label: 'assistant: stage_for_deletion of 200 paths (50 calls), 99th percentile' },
    { key: 'aiStageX', label: '  x get_status alone (goal at most 2)', unit: 'x' },
    { key: 'aiUnstage', label: 'assistant: unstage of 200 paths (50 calls), 99th percentile' },
    { key: 'aiUnstageX', label: '  x get_status alone (goal at most 2)', unit: 'x' },
    { key: 'aiSettled', label: 'assistant: the last call answered to the page’s queue emptied' },
    { key: 'aiSettledX', label: '  in window floor frames (goal at most 30)', unit: 'x' },
    { key: 'windowMiB', label: 'queue: the window’s peak resident memory', unit: 'MiB' },
    { key: 'windowX', label: '  x before the selection (goal at most 1.5)', unit: 'x' },
    { key: 'webMiB', label: 'queue: the web process’s peak resident memory', unit: 'MiB' },
    { key: 'webX', label: '  x before the selection (goal at most 1.5)', unit: 'x' },
  ],
  async run(ctx) {
    const { driver } = ctx;
    await driver.manage().setTimeouts({ script: 600000 });
    const web = webProcessOf(ctx.pid);
    const folder = /(?:^|,)C=([^,]*)/.exec(ctx.env.QUILLVANE_DRIVES)[1] + big.slice(2);
    try {
      for (const path of ['C:/wide', parent, big]) {
        await until(() => rowShown(driver, path));
        await until(() => openArrow(driver, path));
        await until(() =>
          driver.executeScript(`const r = ${rowIn(path)}; return !!r && r.querySelector('.tree-toggle')?.getAttribute('aria-expanded') === 'true';`),
        );
      }
      // By name: the "a-" half first, then the "b-" half.
      await driver.executeScript("document.querySelector('[data-part=tree-header] [data-column=name]').click()");
      await until(() =>
        driver.executeScript(
          `const paths = [...document.querySelectorAll('[data-view=tree] [data-path]')].map((r) => r.dataset.path);
           return paths.some((p) => p.startsWith(${JSON.stringify(`${big}/a-`)}));`,
        ),
      );
      const floor = await repaintFloor(driver);
      const before = { window: residentMiB(ctx.pid), web: web ? residentMiB(web) : null };
      const peak = { ...before };
      const sampler = setInterval(() => {
        peak.window = Math.max(peak.window, residentMiB(ctx.pid));
        if (web) peak.web = Math.max(peak.web, residentMiB(web));
      }, 50);
      try {
        const firstA = await driver.executeScript(
          `return [...document.querySelectorAll('[data-view=tree] [data-path]')].map((r) => r.dataset.path).find((p) => p.startsWith(${JSON.stringify(`${big}/a-`)}))`,
        );
        await driver.executeScript(`${rowIn(firstA)}.click()`);
        const firstScroll = await driver.executeScript("return document.querySelector('[data-view=tree] [data-part=tree-rows]').scrollTop");
        const stageButton = `document.querySelector('[data-part=selection] button[title="Add the selected items to the deletion queue"]')`;
        // Shift+End reaches the tree's last row: the folder's, and any rows
        // below it.
        const select = await timed(
          driver,
          `document.querySelector('[data-view=tree] [data-part=tree-rows]').dispatchEvent(new KeyboardEvent('keydown', { key: 'End', shiftKey: true, bubbles: true, cancelable: true }))`,
          `/\\((\\d{5,})\\)$/.test(${stageButton}.innerText.trim())`,
        );
        const selected = Number(/\((\d+)\)$/.exec(await driver.executeScript(`return ${stageButton}.innerText.trim()`))[1]);
        const mirrorsBefore = (await pageCounts(driver)).mirrors;
        const count = "document.querySelector('[data-view=deletion-queue] [data-part=count]')";
        const stage = await timed(driver, `${stageButton}.click()`, `${count}?.innerText === '${selected}'`);
        await until(async () => (await pageCounts(driver)).mirrors > mirrorsBefore);
        await new Promise((r) => setTimeout(r, 500));
        const mirrors = (await pageCounts(driver)).mirrors - mirrorsBefore;
        const remove = await timed(
          driver,
          "document.querySelector('[data-view=deletion-queue] [data-part=queue-items] li button').click()",
          `${count}?.innerText === '${selected - 1}'`,
        );
        const dialog = await timed(
          driver,
          "[...document.querySelectorAll('[data-view=deletion-queue] button')].find((b) => b.innerText.trim() === 'Commit Deletions').click()",
          "!!document.querySelector('[data-view=delete-confirm]')",
        );
        await driver.executeScript(
          "[...document.querySelectorAll('[data-view=delete-confirm] button')].find((b) => b.innerText.trim() === 'Cancel').click()",
        );
        await driver.executeScript("[...document.querySelectorAll('[data-view=deletion-queue] button')].find((b) => b.innerText.trim() === 'Clear').click()");

        // An assistant's 10,000 of the "a-" half, staged and unstaged.
        const aPaths = readdirSync(folder)
          .filter((n) => n.startsWith('a-'))
          .slice(0, 10000)
          .map((n) => `${big}/${n}`);
        const ai = await assistant(driver, aPaths);

        // The "a-" half: its first row, then Shift+click on its last.
        await driver.executeScript("document.querySelector('[data-view=tree] [data-part=tree-rows]').scrollTop = arguments[0]", firstScroll);
        await until(() => driver.executeScript(`return !!${rowIn(firstA)}`));
        await driver.executeScript(`${rowIn(firstA)}.click()`);
        const lastA = await lastOfFirstHalf(driver, firstA);
        await driver.executeScript(`${rowIn(lastA)}.dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }))`);
        await until(() => driver.executeScript(`return ${stageButton}.innerText.trim().endsWith('(${half})')`));
        await driver.executeScript(`${stageButton}.click()`);
        await until(() => driver.executeScript(`return ${count}?.innerText === '${half}'`));
        await driver.executeScript("[...document.querySelectorAll('[data-view=deletion-queue] button')].find((b) => b.innerText.trim() === 'Commit Deletions').click()");
        await until(() => driver.executeScript("return !!document.querySelector('[data-view=delete-confirm] input[type=text]')"));
        await driver.executeScript(`
          const box = document.querySelector('[data-view=delete-confirm] input[type=text]');
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, box.placeholder);
          box.dispatchEvent(new Event('input', { bubbles: true }));`);
        const progressBefore = (await pageCounts(driver)).progress;
        const commit = await timed(
          driver,
          "document.querySelector('[data-view=delete-confirm] [data-part=confirm]').click()",
          "!document.querySelector('[data-view=deletion-queue]') && ((window.__qvEmptied = performance.now()), true)",
        );
        const after = await pageCounts(driver);
        const emptied = await driver.executeScript('return window.__qvEmptied');
        const bHalf = readdirSync(folder)
          .filter((n) => n.startsWith('b-'))
          .map((n) => `${big}/${n}`);
        const backEnd = ctx.invoke && bHalf.length === half ? await backEndDelete(ctx.invoke, ctx.env, bHalf) : null;
        // The staging floor's 100,000 made-up items are the bench's, not the
        // program's: made once the sampling has stopped.
        clearInterval(sampler);
        const bareSync = await bareMirror(driver);
        return {
          select,
          selectX: select / floor.p95,
          stage,
          bareSync,
          stageX: bareSync ? stage / (bareSync + floor.p50) : null,
          mirrors,
          remove,
          removeX: remove / floor.p50,
          dialog,
          dialogX: dialog / floor.p50,
          commit,
          deleteBackEnd: backEnd,
          commitX: backEnd ? commit / backEnd : null,
          afterReply: after.replied === null ? null : emptied - after.replied,
          selected,
          progress: after.progress - progressBefore,
          aiStatus: ai.status,
          aiStage: ai.stage,
          aiStageX: ai.stage / ai.status,
          aiUnstage: ai.unstage,
          aiUnstageX: ai.unstage / ai.status,
          aiSettled: ai.settled,
          aiSettledX: ai.settled / floor.p50,
          windowMiB: peak.window,
          windowX: peak.window / before.window,
          webMiB: peak.web,
          webX: before.web ? peak.web / before.web : null,
        };
      } finally {
        clearInterval(sampler);
      }
    } finally {
      mkdirSync(join(ctx.env.XDG_DATA_HOME), { recursive: true });
      restoreTrash(ctx.env.XDG_DATA_HOME);
    }
  },
};
