// Duplicates at scale on drive D (100 groups of 101 identical copies, one
// folder per group under D:/groups): every copy ticked in the duplicates
// view and staged, which keeps one copy of each group, and the 10,000 staged
// committed to the trash; from the confirming click to the tree answering
// the opening of a group's folder, which waits for the prune of the drive's
// cache and saved report. Against it, the back end alone: quillvane-invoke's
// delete_to_recycle_bin of the same paths once they are back. The files are
// put back from the trash afterwards, so every start finds the drive as made.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { backEndDelete, restoreTrash } from './queue.mjs';
import { until } from '../lib.mjs';

const view = '[data-view=duplicates]';
const rowIn = (path) => `[...document.querySelectorAll('[data-view=tree] [data-path]')].find((r) => r.dataset.path === ${JSON.stringify(path)})`;
const buttonIn = (scope, start) =>
  `[...document.querySelectorAll(${JSON.stringify(`${scope} button`)})].find((b) => b.innerText.trim().startsWith(${JSON.stringify(start)}))`;

// Every file of the drive's groups, as tree paths.
const allCopies = (root) =>
  readdirSync(join(root, 'groups')).flatMap((g) => readdirSync(join(root, 'groups', g)).map((f) => `D:/groups/${g}/${f}`));

const openFolder = (driver, path) =>
  driver.executeScript(`const b = ${rowIn(path)}?.querySelector('button.tree-toggle'); if (b && b.getAttribute('aria-expanded') !== 'true') b.click(); return !!b;`);

export default {
  name: 'dupes',
  rows: [
    { key: 'dupesStaged', label: 'duplicates: copies staged from the duplicates view (all ticked, one kept per group)', unit: 'count' },
    { key: 'dupesCommit', label: 'duplicates: commit them to the trash, click to the tree answering a folder open' },
    { key: 'dupesBackEnd', label: '  delete_to_recycle_bin of the same paths by quillvane-invoke' },
    { key: 'dupesX', label: '  x the back end alone (goal at most 1.3)', unit: 'x' },
  ],
  async run(ctx) {
    const { driver } = ctx;
    const root = /(?:^|,)D=([^,]*)/.exec(ctx.env.QUILLVANE_DRIVES)?.[1];
    if (!root) return {};
    await driver.manage().setTimeouts({ script: 600000 });
    try {
      // Back to the drive picker when a drive is shown, then drive D.
      await driver.executeScript("document.querySelector('[data-view=toolbar] button[title=\"Choose a different drive\"]')?.click()");
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=drive-picker] [data-letter=D]')"));
      await driver.executeScript("document.querySelector('[data-view=drive-picker] [data-letter=D]').click()");
      await until(() => driver.executeScript(`return !!${rowIn('D:/groups')}`), 120000).catch(async (e) => {
        // What the window shows instead, for the log.
        process.stderr.write(`${await driver.executeScript('return document.body.innerText')}\n`);
        throw e;
      });
      await until(() => openFolder(driver, 'D:/groups'));
      await until(() => driver.executeScript(`return !!${rowIn('D:/groups/g099')}`));

      await driver.executeScript("document.querySelector('[data-view=heatmap-panel] [data-tab=duplicates]').click()");
      await until(() => driver.executeScript(`return !!document.querySelector('${view} select')`));
      await driver.executeScript(
        `const s = document.querySelector('${view} select');
         s.value = '0';
         s.dispatchEvent(new Event('change', { bubbles: true }));
         document.querySelector('${view} [data-part=search]').click();`,
      );
      const copies = allCopies(root);
      // Every row drawn, and then its box.
      await until(() => driver.executeScript(`return !!document.querySelector('${view} [data-part=groups][data-drawn=all]')`), 300000);
      await driver.executeScript(`${buttonIn(view, 'Select Duplicates')}.click()`);
      await until(() => driver.executeScript(`return document.querySelectorAll('${view} [data-part=groups] input[type=checkbox]').length === ${copies.length}`), 120000);
      await driver.executeScript(`for (const box of document.querySelectorAll('${view} [data-part=groups] input[type=checkbox]')) if (!box.checked) box.click();`);
      await until(() => driver.executeScript(`return !!${buttonIn(view, `Stage ${copies.length} `)}`), 120000);
      await driver.executeScript(`${buttonIn(view, 'Stage ')}.click()`);
      const count = "document.querySelector('[data-view=deletion-queue] [data-part=count]')";
      const staged = copies.length - readdirSync(join(root, 'groups')).length;
      await until(() => driver.executeScript(`return ${count}?.innerText === '${staged}'`), 120000);
      await driver.executeScript(`${buttonIn('[data-view=deletion-queue]', 'Commit Deletions')}.click()`);
      await until(() => driver.executeScript("return !!document.querySelector('[data-view=delete-confirm] input[type=text]')"));
      await driver.executeScript(`
        const box = document.querySelector('[data-view=delete-confirm] input[type=text]');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, box.placeholder);
        box.dispatchEvent(new Event('input', { bubbles: true }));`);

      // The click; once the queue is emptied (the deletion's reply applied)
      // a group's folder is opened; done when its remaining copy is drawn.
      // The largest group's folder: the first row under D:/groups by size.
      const folder = 'D:/groups/g099';
      const took = await driver.executeAsyncScript(
        `const finish = arguments[arguments.length - 1];
         const t0 = performance.now();
         document.querySelector('[data-view=delete-confirm] [data-part=confirm]').click();
         let opened = false;
         const check = () => {
           if (!opened && !document.querySelector('[data-view=deletion-queue]')) {
             const b = ${rowIn(folder)}?.querySelector('button.tree-toggle');
             if (b) { b.click(); opened = true; }
           }
           const shown = opened && [...document.querySelectorAll('[data-view=tree] [data-path]')].some((r) => r.dataset.path.startsWith(${JSON.stringify(`${folder}/`)}));
           if (shown) requestAnimationFrame(() => finish(performance.now() - t0));
           else if (performance.now() - t0 > 300000) finish(null);
           else requestAnimationFrame(check);
         };
         requestAnimationFrame(check);`,
      );
      if (took === null) throw new Error('the folder never opened after the deletion');
      const left = new Set(allCopies(root));
      const deleted = copies.filter((p) => !left.has(p));
      restoreTrash(ctx.env.XDG_DATA_HOME);
      const backEnd = ctx.invoke && deleted.length === staged ? await backEndDelete(ctx.invoke, ctx.env, deleted) : null;
      return { dupesStaged: deleted.length, dupesCommit: took, dupesBackEnd: backEnd, dupesX: backEnd ? took / backEnd : null };
    } finally {
      restoreTrash(ctx.env.XDG_DATA_HOME);
    }
  },
};
