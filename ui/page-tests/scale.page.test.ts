import { describe, expect, it } from 'vitest';
import { file, folder, scanResult } from '../test-support/records';
import { deferred, type Answer } from '../test-support/standin';
import type { DeleteResult, FileEntry, QueueItem } from '../src/shared/types';
import { startAnswers } from './lib/answers';
import { heatmapAnswers, panel, showResult, tab, tree as heatTree } from './lib/heatmaps';
import { usePageBrowser, type OpenPage } from './lib/page';
import { row, scan } from './lib/tree';

// Drive C holding many files in its root and, first by size, a folder
// with two files. Rows go by size, largest first.
const count = 10_000;
const name = (i: number) => `f${String(i).padStart(5, '0')}.bin`;
const files = Array.from({ length: count }, (_, i) => file(`C:/${name(i)}`, 1000 + i));
const driveC = scanResult(folder('C:/', [folder('C:/dir', [file('C:/dir/x', 100_000), file('C:/dir/y', 200_000)]), ...files]));

const browser = usePageBrowser();
const open = (more: Record<string, Answer> = {}) =>
  browser.open({
    ...startAnswers(),
    scan_drive: driveC,
    get_folder_children: [],
    prune_cache: [],
    mcp_sync_queue: null,
    ...more,
  });

const everyOutcome = ({ paths }: Record<string, unknown>): DeleteResult => ({
  outcomes: (paths as string[]).map((path) => ({ path, success: true, error: null })),
  totalFreed: 0,
});

const mirrors = (app: OpenPage) => app.bridge.sent('mcp_sync_queue').map((c) => c.args.items as QueueItem[]);
const queue = (app: OpenPage) => app.page.locator('[data-view=deletion-queue]');
const queueCount = (app: OpenPage) => queue(app).locator('[data-part=count]').innerText();
const dialog = (app: OpenPage) => app.page.locator('[data-view=delete-confirm]');
const aiItem = (i: number) => ({ path: `C:/${name(i)}`, name: name(i), size: 1000 + i, isFolder: false });

// Selects every file row: the first one, then shift+End.
async function selectAllFiles(app: OpenPage) {
  await row(app, `C:/${name(count - 1)}`).click();
  await app.page.keyboard.press('Shift+End');
  await app.page.getByRole('button', { name: `Stage for Deletion (${count})` }).waitFor();
}

describe('the queue at scale', () => {
  it('stages 10,000 selected rows with one mirror, and draws only the queue rows in view', async () => {
    const app = await open();
    await scan(app);
    await expect.poll(() => mirrors(app).length).toBe(1);
    await selectAllFiles(app);
    await app.page.getByRole('button', { name: `Stage for Deletion (${count})` }).click();
    await expect.poll(() => queueCount(app)).toBe(String(count));
    await app.settle();
    expect(mirrors(app)).toHaveLength(2);
    const sent = mirrors(app)[1]!;
    expect(sent).toHaveLength(count);
    expect(sent[0]).toEqual({ path: `C:/${name(count - 1)}`, name: name(count - 1), size: 1000 + count - 1, isFolder: false, source: 'user' });
    expect(sent.at(-1)!.path).toBe(`C:/${name(0)}`);

    const rows = queue(app).locator('[data-part=queue-items] li');
    expect(await rows.count()).toBeLessThan(100);
    const list = queue(app).locator('[data-part=queue-items]');
    expect((await list.boundingBox())!.height).toBeLessThanOrEqual(160);
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await queue(app).locator(`[data-path="C:/${name(0)}"]`).waitFor();
    expect(await rows.count()).toBeLessThan(100);
    // Rows in view stand in queue order, and the last one is in sight.
    const paths = await rows.evaluateAll((els) => els.map((el) => (el as HTMLElement).dataset.path!));
    expect(paths).toEqual(sent.slice(-paths.length).map((m) => m.path));
    const [last, box] = [(await queue(app).locator(`[data-path="C:/${name(0)}"]`).boundingBox())!, (await list.boundingBox())!];
    expect(last.y + last.height).toBeLessThanOrEqual(box.y + box.height + 1);

    // One removal, then Clear: one mirror each.
    await queue(app).getByRole('button', { name: `Remove ${name(0)} from queue` }).click();
    await expect.poll(() => queueCount(app)).toBe(String(count - 1));
    await queue(app).getByRole('button', { name: 'Clear' }).click();
    await expect.poll(() => queue(app).count()).toBe(0);
    await app.settle();
    expect(mirrors(app).slice(2).map((m) => m.length)).toEqual([count - 1, 0]);
  });

  it('an assistant’s stage of 200 and unstage of unqueued paths send one mirror each; a mirror in flight holds the next', async () => {
    const first = deferred();
    let calls = 0;
    const app = await open({ mcp_sync_queue: () => (++calls === 2 ? first.promise : null) });
    await expect.poll(() => mirrors(app).length).toBe(1);
    await app.bridge.emit('mcp-stage', Array.from({ length: 200 }, (_, i) => aiItem(i)));
    await expect.poll(() => mirrors(app).length).toBe(2);
    expect(mirrors(app)[1]!.map((m) => m.source)).toEqual(Array(200).fill('ai'));
    // While that mirror is unanswered, two more events: nothing is sent yet.
    await app.bridge.emit('mcp-unstage', ['C:/none']);
    await app.bridge.emit('mcp-stage', [aiItem(500)]);
    await app.settle();
    expect(mirrors(app)).toHaveLength(2);
    first.resolve(null);
    await expect.poll(() => mirrors(app).length).toBe(3);
    await app.settle();
    expect(mirrors(app)).toHaveLength(3);
    expect(mirrors(app)[2]!.map((m) => m.path)).toEqual([...Array.from({ length: 200 }, (_, i) => `C:/${name(i)}`), `C:/${name(500)}`]);
    await app.bridge.emit('mcp-unstage', ['C:/none', 'C:/other']);
    await expect.poll(() => mirrors(app).length).toBe(4);
    expect(mirrors(app)[3]).toHaveLength(201);
  });

  it('a deletion of 1,000 queued items sends one mirror once they left the queue, and progress is drawn', async () => {
    const answer = deferred<DeleteResult>();
    const app = await open({ delete_to_recycle_bin: () => answer.promise });
    await scan(app);
    await app.bridge.emit(
      'mcp-stage',
      Array.from({ length: 1000 }, (_, i) => ({ ...aiItem(i) })),
    );
    await expect.poll(() => queueCount(app)).toBe('1000');
    await queue(app).getByRole('button', { name: 'Commit Deletions' }).click();
    await dialog(app).getByLabel('Type E kosxjfr ff rweuvm to confirm').fill('E kosxjfr ff rweuvm');
    await dialog(app).locator('[data-part=confirm]').click();
    await expect.poll(() => app.bridge.names('delete_to_recycle_bin')).toHaveLength(1);
    const before = mirrors(app).length;
    for (let i = 0; i < 1000; i += 1)
      void app.bridge.emit('delete-progress', { processed: i, total: 1000, currentPath: `C:/${name(i)}` });
    await app.bridge.emit('delete-progress', { processed: 1000, total: 1000, currentPath: '' });
    await dialog(app).getByText('Deleting 1000/1000:').waitFor();
    const paths = app.bridge.sent('delete_to_recycle_bin')[0]!.args.paths as string[];
    answer.resolve(everyOutcome({ paths }));
    await expect.poll(() => queue(app).count()).toBe(0);
    await app.settle();
    expect(mirrors(app).slice(before)).toEqual([[]]);
    expect(await row(app, `C:/${name(0)}`).count()).toBe(0);
  });

  it('a toolbar dialog on 10,000 items switches to the assistant phrase when an assistant stages one of them', async () => {
    const app = await open();
    await scan(app);
    await selectAllFiles(app);
    await app.page.getByRole('button', { name: `Recycle Bin (${count})` }).click();
    await dialog(app).waitFor();
    expect(await dialog(app).getByLabel('Type Crk Q locb to confirm').count()).toBe(1);
    await app.bridge.emit('mcp-stage', [aiItem(4321)]);
    await dialog(app).getByLabel('Type E kosxjfr ff rweuvm to confirm').waitFor();
    expect(await dialog(app).innerText()).toContain('1 of these were');
  });

  it('a range across an open folder deletes the folder once, counts its bytes once and reports no missing children', async () => {
    const app = await open({ delete_to_recycle_bin: everyOutcome });
    await scan(app);
    await row(app, 'C:/dir').locator('.tree-toggle').click();
    await row(app, 'C:/dir/y').waitFor();
    await row(app, 'C:/dir').click();
    await row(app, `C:/${name(count - 1)}`).click({ modifiers: ['Shift'] });
    await app.page.getByRole('button', { name: 'Stage for Deletion (4)' }).click();
    await expect.poll(() => queueCount(app)).toBe('4');
    // 300,000 bytes in the folder, 10,999 in the file: 303.7 KB, not 596.7.
    expect(await queue(app).locator('[data-part=reclaim]').innerText()).toBe('303.7 KB to reclaim');
    await queue(app).getByRole('button', { name: 'Commit Deletions' }).click();
    expect(await dialog(app).locator('[data-part=total]').innerText()).toBe('303.7 KB');
    expect(await dialog(app).locator('[data-part=question]').innerText()).toBe('Delete 2 items?');
    await dialog(app).locator('[data-part=confirm]').click();
    await expect.poll(() => queue(app).count()).toBe(0);
    expect(app.bridge.sent('delete_to_recycle_bin').map((c) => c.args.paths)).toEqual([['C:/dir', `C:/${name(count - 1)}`]]);
    expect(await dialog(app).count()).toBe(0);
    expect(await row(app, 'C:/dir').count()).toBe(0);
  });
});

describe('lists of the cached scan after a deletion', () => {
  it('Largest Files, a category’s files and open search results ask again once the prune has answered', async () => {
    const gone = new Set<string>();
    const prune = deferred();
    const keep = (list: FileEntry[]) => list.filter((f) => !gone.has(f.path));
    const answers = heatmapAnswers();
    const app = await browser.open({
      ...startAnswers(),
      ...answers,
      list_largest_files: (args) => keep((answers.list_largest_files as (a: Record<string, unknown>) => FileEntry[])(args)),
      list_category_files: (args) => keep((answers.list_category_files as (a: Record<string, unknown>) => FileEntry[])(args)),
      search_scan: () => keep([heatTree.children[0] as FileEntry, heatTree.children[1] as FileEntry]),
      mcp_sync_queue: null,
      prune_cache: () => prune.promise,
      delete_to_recycle_bin: (args) => {
        for (const path of args.paths as string[]) gone.add(path);
        return everyOutcome(args);
      },
    });
    await showResult(app);
    await tab(app, 'Largest Files').click();
    const largest = panel(app).locator('[data-view=largest-files]');
    await largest.locator('[data-path="C:/big.iso"]').waitFor();
    await app.page.locator('#quillvane-search-input').fill('i');
    const results = app.page.locator('[data-view=search-results]');
    await results.locator('[data-path="C:/big.iso"]').waitFor();
    const asked = () => app.bridge.names('list_largest_files', 'search_scan').length;
    const before = asked();

    await app.bridge.emit('mcp-stage', [{ path: 'C:/big.iso', name: 'big.iso', size: 60_000, isFolder: false }]);
    await queue(app).getByRole('button', { name: 'Commit Deletions' }).click();
    await dialog(app).getByLabel('Type E kosxjfr ff rweuvm to confirm').fill('E kosxjfr ff rweuvm');
    await dialog(app).locator('[data-part=confirm]').click();
    await expect.poll(() => queue(app).count()).toBe(0);
    await app.settle();
    // Held until the prune answers: the cache still holds the file.
    expect(asked()).toBe(before);
    prune.resolve([]);
    await expect.poll(() => results.locator('[data-path="C:/big.iso"]').count()).toBe(0);
    await expect.poll(() => largest.locator('[data-path="C:/big.iso"]').count()).toBe(0);
    expect(await largest.locator('[data-path="C:/a.txt"]').count()).toBe(1);
    expect(app.bridge.names('list_largest_files', 'search_scan').slice(before).sort()).toEqual(['list_largest_files', 'search_scan']);

    // The category list of the file types tab.
    await tab(app, 'File Types').click();
    const types = panel(app).locator('[data-view=file-types]');
    await types.locator('[data-part=category-map] [data-category=document]').click();
    await types.locator('[data-path="C:/a.txt"]').waitFor();
    const categoryAsks = app.bridge.names('list_category_files').length;
    await app.bridge.emit('mcp-stage', [{ path: 'C:/a.txt', name: 'a.txt', size: 20_000, isFolder: false }]);
    await queue(app).getByRole('button', { name: 'Commit Deletions' }).click();
    await dialog(app).getByLabel('Type E kosxjfr ff rweuvm to confirm').fill('E kosxjfr ff rweuvm');
    await dialog(app).locator('[data-part=confirm]').click();
    await expect.poll(() => types.locator('[data-path="C:/a.txt"]').count()).toBe(0);
    expect(app.bridge.names('list_category_files').length).toBe(categoryAsks + 1);
  });
});

describe('slow loads and quick keys', () => {
  const openHeat = (more: Record<string, Answer> = {}) => browser.open({ ...startAnswers(), ...heatmapAnswers(), mcp_sync_queue: null, ...more });
  const treeRow = (app: OpenPage, path: string) => app.page.locator(`[data-view=tree] [data-path="${path}"]`);

  it('a slow folder shows the busy icon in place of its arrow until its children come; a failed one closes again', async () => {
    const pending: Record<string, ReturnType<typeof deferred>> = {};
    const children = heatmapAnswers().get_folder_children as (a: Record<string, unknown>) => unknown;
    const app = await openHeat({
      get_folder_children: (args) => {
        const wait = (pending[String(args.path)] = deferred());
        return wait.promise.then(() => children(args));
      },
    });
    await showResult(app);
    await treeRow(app, 'C:/Users').locator('.tree-toggle').click();
    await treeRow(app, 'C:/Users').locator('[data-part=loading]').waitFor();
    expect(await treeRow(app, 'C:/Users').locator('.tree-toggle').count()).toBe(0);
    pending['C:/Users']!.resolve(null);
    await treeRow(app, 'C:/Users/ann').waitFor();
    expect(await treeRow(app, 'C:/Users').locator('[data-part=loading]').count()).toBe(0);
    expect(await treeRow(app, 'C:/Users').locator('.tree-toggle').getAttribute('aria-expanded')).toBe('true');

    await treeRow(app, 'C:/Users/ann').locator('.tree-toggle').click();
    await treeRow(app, 'C:/Users/ann').locator('[data-part=loading]').waitFor();
    pending['C:/Users/ann']!.reject('gone');
    await expect.poll(() => treeRow(app, 'C:/Users/ann').locator('[data-part=loading]').count()).toBe(0);
    expect(await treeRow(app, 'C:/Users/ann').locator('.tree-toggle').getAttribute('aria-expanded')).toBe('false');
    expect(await app.page.getByRole('alert').count()).toBe(0);
  });

  it('a slow reveal from Largest Files shows the busy icon beside the clicked row until the row is selected', async () => {
    const load = deferred();
    const children = heatmapAnswers().get_folder_children as (a: Record<string, unknown>) => unknown;
    const app = await openHeat({ get_folder_children: (args) => load.promise.then(() => children(args)) });
    await showResult(app);
    await tab(app, 'Largest Files').click();
    const entry = panel(app).locator('[data-view=largest-files] [data-path="C:/Users/ann/a.jpg"]');
    await entry.click();
    await entry.locator('[data-part=reveal-busy]').waitFor();
    load.resolve(null);
    await expect.poll(() => treeRow(app, 'C:/Users/ann/a.jpg').getAttribute('aria-selected')).toBe('true');
    await expect.poll(() => entry.locator('[data-part=reveal-busy]').count()).toBe(0);
  });

  it('keys move the current row at once; the heat maps follow only the folder the keys rest on', async () => {
    const app = await openHeat();
    await showResult(app);
    await treeRow(app, 'C:/').click();
    await app.settle();
    // The breadcrumb's last folder, each time it is drawn, while the keys go
    // C:/ → big.iso → a.txt → Users → b.log → Windows a frame apart (far
    // less than the rest the heat maps wait for).
    const crumbs = await app.page.locator('[data-part=tree-rows]').evaluate(async (area) => {
      const seen: string[] = [];
      const crumb = () => document.querySelector('[data-part=breadcrumb]')?.textContent ?? '';
      const watch = new MutationObserver(() => seen.push(crumb()));
      watch.observe(document.body, { subtree: true, childList: true, characterData: true });
      for (let i = 0; i < 5; i += 1) {
        area.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
        await new Promise((r) => requestAnimationFrame(r));
      }
      const selected = document.querySelector('[data-view=tree] [aria-selected=true]')?.getAttribute('data-path');
      // Then until the heat maps have followed (or 5 s have gone).
      for (const end = performance.now() + 5000; !crumb().includes('Windows') && performance.now() < end; )
        await new Promise((r) => setTimeout(r, 20));
      watch.disconnect();
      return { seen, selected, last: crumb() };
    });
    expect(crumbs.selected).toBe('C:/Windows');
    expect(crumbs.seen.some((c) => c.includes('Users'))).toBe(false);
    expect(crumbs.last).toContain('Windows');
  });
});
