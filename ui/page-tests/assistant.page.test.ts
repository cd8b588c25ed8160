import { describe, expect, it } from 'vitest';
import { file, folder, scanResult } from '../test-support/records';
import { deferred, fail, type Answer } from '../test-support/standin';
import type { McpStatus } from '../src/shared/types';
import { startAnswers } from './lib/answers';
import { usePageBrowser, type OpenPage } from './lib/page';

const browser = usePageBrowser();

const url = 'http://127.0.0.1:47615/mcp';
const key = `qvn_${'0123456789abcdef'.repeat(4)}`;
const newKey = `qvn_${'f'.repeat(64)}`;
const status = (over: Partial<McpStatus> = {}): McpStatus => ({
  enabled: true,
  running: true,
  port: 47615,
  url,
  key,
  error: null,
  ...over,
});

const driveC = scanResult(folder('C:/', [file('C:/a.txt', 10), file('C:/b.txt', 20), file('C:/c.txt', 30)]));
const open = (answers: Record<string, Answer> = {}) =>
  browser.open({ ...startAnswers(), mcp_sync_queue: null, mcp_status: status({ enabled: false, running: false }), ...answers });

const mirrors = (app: OpenPage) => app.bridge.sent('mcp_sync_queue').map((c) => c.args.items);
const button = (app: OpenPage) => app.page.locator('[data-view=toolbar] [data-part=assistant]');
const dialog = (app: OpenPage) => app.page.locator('[data-view=assistant-dialog]');
const item = (path: string, size: number) => ({ path, name: path.slice(3), size, isFolder: false });

async function openDialog(app: OpenPage) {
  await button(app).click();
  await dialog(app).waitFor();
}

describe('the assistant bridge', () => {
  it('mirrors the empty queue at start, then once per event, with source "ai"', async () => {
    const app = await open();
    await expect.poll(() => mirrors(app)).toEqual([[]]);
    await app.bridge.emit('mcp-stage', [item('C:/a.txt', 10), item('C:/b.txt', 20), item('C:/c.txt', 30)]);
    await expect.poll(() => mirrors(app).length).toBe(2);
    const ai = (path: string, size: number) => ({ ...item(path, size), source: 'ai' });
    expect(mirrors(app)[1]).toEqual([ai('C:/a.txt', 10), ai('C:/b.txt', 20), ai('C:/c.txt', 30)]);
    const queue = app.page.locator('[data-view=deletion-queue] [data-part=queue-items] li');
    expect(await queue.count()).toBe(3);
    expect(await queue.first().getByText('AI').getAttribute('title')).toBe('Queued by an AI assistant');

    // Unstaging a queued path and one that is not: one mirror.
    await app.bridge.emit('mcp-unstage', ['C:/b.txt', 'C:/none']);
    await expect.poll(() => mirrors(app).length).toBe(3);
    expect(mirrors(app)[2]).toEqual([ai('C:/a.txt', 10), ai('C:/c.txt', 30)]);
    // Paths none of which is queued: the queue as it stands, once.
    await app.bridge.emit('mcp-unstage', ['C:/none', 'C:/other']);
    await expect.poll(() => mirrors(app).length).toBe(4);
    expect(mirrors(app)[3]).toEqual([ai('C:/a.txt', 10), ai('C:/c.txt', 30)]);
    await app.page.getByRole('button', { name: 'Clear' }).click();
    await expect.poll(() => mirrors(app).at(-1)).toEqual([]);
    expect(mirrors(app)).toHaveLength(5);
  });

  it('starts the scan an assistant asks for unless one runs', async () => {
    const scan = deferred();
    const app = await open({ scan_drive: () => scan.promise });
    await expect.poll(() => mirrors(app).length).toBe(1);
    await app.bridge.emit('mcp-start-scan', 'D');
    await app.page.getByText('Scanning D:').waitFor();
    await app.bridge.emit('mcp-start-scan', 'C');
    await app.settle();
    expect(app.bridge.sent('scan_drive').map((c) => c.args)).toEqual([{ driveLetter: 'D' }]);
    scan.resolve(scanResult(folder('D:/')));
    await app.page.locator('[data-view=result]').waitFor();
    app.bridge.on('scan_drive', driveC);
    await app.bridge.emit('mcp-start-scan', 'C');
    await app.page.locator('[data-view=tree] [data-path="C:/a.txt"]').waitFor();
    expect(app.bridge.sent('scan_drive').map((c) => c.args)).toEqual([{ driveLetter: 'D' }, { driveLetter: 'C' }]);
  });
});

describe('the assistant button', () => {
  it.each([
    ['off', status({ enabled: false, running: false }), null, 'Connect an AI assistant (MCP)'],
    ['on and listening', status(), 'bg-emerald-400', 'AI assistant connection is on. Click to manage.'],
    ['on but not listening', status({ running: false, error: 'Could not start on port 47615: in use' }), 'bg-amber-400', 'Connect an AI assistant (MCP)'],
    ['unknown', fail('MCP settings unavailable'), null, 'Connect an AI assistant (MCP)'],
  ])('%s', async (_, answer, dot, tooltip) => {
    const app = await open({ mcp_status: answer });
    await expect.poll(() => app.bridge.names('mcp_status')).toEqual(['mcp_status']);
    await app.settle();
    expect(await button(app).innerText()).toBe('MCP');
    expect(await button(app).getAttribute('title')).toBe(tooltip);
    const shown = button(app).locator('[data-part=dot]');
    if (dot) expect(await shown.getAttribute('class')).toContain(dot);
    else expect(await shown.count()).toBe(0);
  });
});

describe('the assistant dialog', () => {
  it('approves and turns on, then turns off; the toolbar follows', async () => {
    const enabling = deferred();
    const app = await open({ mcp_enable: () => enabling.promise, mcp_disable: status({ enabled: false, running: false }) });
    await openDialog(app);
    const text = await dialog(app).innerText();
    expect(text).toContain('The AI can\nSee your drives and scan results');
    expect(text).toContain('The AI cannot\nDelete, move or rename anything');
    expect(text).toContain('Anything the AI queues is marked "AI" in the deletion queue. To delete those items you must type E kosxjfr ff rweuvm.');
    await dialog(app).getByRole('button', { name: 'Approve and turn on' }).click();
    expect(await dialog(app).getByRole('button', { name: 'Approve and turn on' }).isDisabled()).toBe(true);
    // Busy: a click on the overlay does not close it.
    await app.page.mouse.click(5, 5);
    expect(await dialog(app).count()).toBe(1);
    enabling.resolve(status());
    await dialog(app).getByText(`On, listening at ${url}`).waitFor();
    expect(await button(app).getAttribute('title')).toBe('AI assistant connection is on. Click to manage.');
    expect(await dialog(app).locator('[data-part=install-card] p').allInnerTexts()).toEqual([
      "Opens Claude Desktop's install screen. Click Install there.",
      'Registers Quillvane with Claude Code for your Windows account.',
      "Registers Quillvane with OpenAI Codex. The key is kept out of Codex's settings file.",
      'Registers Quillvane with Google Gemini CLI and Antigravity CLI, whichever are installed.',
    ]);
    await dialog(app).getByRole('button', { name: 'Turn off' }).click();
    await dialog(app).getByRole('button', { name: 'Approve and turn on' }).waitFor();
    expect(await button(app).locator('[data-part=dot]').count()).toBe(0);
    expect(app.bridge.names('mcp_status', 'mcp_enable', 'mcp_disable')).toEqual(['mcp_status', 'mcp_status', 'mcp_enable', 'mcp_disable']);
    await app.page.mouse.click(5, 5);
    expect(await dialog(app).count()).toBe(0);
  });

  it('a failed action shows its text and keeps the panel; a failed status keeps the loader', async () => {
    const app = await open({ mcp_enable: fail('MCP settings unavailable') });
    await openDialog(app);
    await dialog(app).getByRole('button', { name: 'Approve and turn on' }).click();
    await dialog(app).getByRole('alert').waitFor();
    expect(await dialog(app).getByRole('alert').innerText()).toBe('MCP settings unavailable');
    expect(await dialog(app).getByRole('button', { name: 'Approve and turn on' }).isEnabled()).toBe(true);
    await dialog(app).getByRole('button', { name: 'Close' }).click();

    app.bridge.on('mcp_status', fail('lock poisoned'));
    await openDialog(app);
    await dialog(app).getByRole('alert').waitFor();
    expect(await dialog(app).innerText()).toContain('Loading…');
    expect(await dialog(app).getByRole('alert').innerText()).toBe('lock poisoned');
  });

  it('offers another port when the server did not start', async () => {
    const app = await open({
      mcp_status: status({ running: false, error: 'Could not start on port 47615: Address already in use' }),
      mcp_change_port: status({ port: 50123, url: 'http://127.0.0.1:50123/mcp' }),
    });
    await openDialog(app);
    expect(await dialog(app).locator('[data-part=server]').innerText()).toBe(
      'Turned on, but not running. Could not start on port 47615: Address already in use\nUse a different port',
    );
    await dialog(app).getByRole('button', { name: 'Use a different port' }).click();
    await dialog(app).getByText('On, listening at http://127.0.0.1:50123/mcp').waitFor();
    expect(app.bridge.names('mcp_change_port')).toEqual(['mcp_change_port']);
  });

  it('masks the key in its line and in the snippets; the copy buttons copy the real key', async () => {
    const app = await open({ mcp_status: status(), copy_to_clipboard: null, mcp_regenerate_key: status({ key: newKey }) });
    await openDialog(app);
    await dialog(app).getByRole('button', { name: 'Advanced: key and manual setup for other apps' }).click();
    const keyLine = dialog(app).locator('[data-part=key]');
    const bullets = '•'.repeat(40);
    expect(await keyLine.innerText()).toBe(bullets);
    const snippets = dialog(app).locator('[data-part=snippet]');
    expect(await snippets.count()).toBe(9);
    const claude = snippets.first();
    expect(await claude.locator('pre').innerText()).toBe(
      `claude mcp add --transport http --scope user quillvane ${url} --header "Authorization: Bearer ${bullets}"`,
    );
    expect(await dialog(app).innerText()).not.toContain(key);
    await claude.getByRole('button', { name: 'Copy' }).click();
    await claude.getByLabel('Copied').waitFor();
    await dialog(app).getByRole('button', { name: 'Copy key' }).click();
    expect(app.bridge.sent('copy_to_clipboard').map((c) => c.args.text)).toEqual([
      `claude mcp add --transport http --scope user quillvane ${url} --header "Authorization: Bearer ${key}"`,
      key,
    ]);

    await dialog(app).getByRole('button', { name: 'Show key' }).click();
    expect(await keyLine.innerText()).toBe(key);
    expect(await claude.locator('pre').innerText()).toContain(`Bearer ${key}"`);
    await dialog(app).getByRole('button', { name: 'Hide key' }).click();
    expect(await keyLine.innerText()).toBe(bullets);

    // A new key asks first; Cancel sends nothing.
    await dialog(app).getByRole('button', { name: 'New key' }).click();
    expect(await dialog(app).locator('[data-part=replace-key]').innerText()).toContain(
      'Claude Desktop updates by itself. For Claude Code and Gemini, click their Add button again.',
    );
    // Below the open setup texts, the confirmation is scrolled to.
    const inView = () =>
      dialog(app)
        .locator('[data-part=replace-key]')
        .evaluate((e) => {
          const box = e.getBoundingClientRect();
          const panel = e.closest('[role=dialog]')!.getBoundingClientRect();
          return box.top >= panel.top && box.bottom <= panel.bottom;
        });
    await expect.poll(inView).toBe(true);
    await dialog(app).getByRole('button', { name: 'Cancel' }).click();
    expect(app.bridge.names('mcp_regenerate_key')).toEqual([]);
    await dialog(app).getByRole('button', { name: 'New key' }).click();
    await dialog(app).getByRole('button', { name: 'Replace key' }).click();
    await dialog(app).getByRole('button', { name: 'Show key' }).click();
    await expect.poll(() => keyLine.innerText()).toBe(newKey);
    expect(app.bridge.names('mcp_regenerate_key')).toEqual(['mcp_regenerate_key']);
    expect(await snippets.locator('pre').allInnerTexts()).toEqual(expect.arrayContaining([expect.stringContaining(`Bearer ${newKey}`)]));

    // Closing forgets: the key is hidden again at the next opening.
    await dialog(app).getByRole('button', { name: 'Close' }).click();
    await openDialog(app);
    await dialog(app).getByRole('button', { name: 'Advanced: key and manual setup for other apps' }).click();
    expect(await dialog(app).locator('[data-part=key]').innerText()).toBe(bullets);
  });

  it('each install card shows its command’s answer; a bundle path in a failure can be shown', async () => {
    const bundle = 'C:\\Users\\ann\\AppData\\Local\\Temp\\Quillvane\\Quillvane.mcpb';
    const app = await open({
      mcp_status: status(),
      open_in_explorer: null,
      mcp_install_claude_desktop: fail(`Windows could not open the extension: ${bundle}: no handler`),
      mcp_add_to_claude_code: 'Added. Start a new Claude Code session to use Quillvane.',
      mcp_add_to_codex: fail('Codex is not installed on this PC (the codex command was not found).'),
      mcp_add_to_gemini: 'Added to Gemini CLI. Start a new session there to use Quillvane.',
    });
    await openDialog(app);
    const cards = dialog(app).locator('[data-part=install-card]');
    for (const label of ['Add to Claude Desktop', 'Add to Claude Code', 'Add to Codex', 'Add to Gemini'])
      await dialog(app).getByRole('button', { name: label }).click();
    await expect.poll(() => cards.locator('[role=status], [role=alert]').count()).toBe(4);
    expect(await cards.locator('p').allInnerTexts()).toEqual([
      `Windows could not open the extension: ${bundle}: no handler`,
      'Added. Start a new Claude Code session to use Quillvane.',
      'Codex is not installed on this PC (the codex command was not found).',
      'Added to Gemini CLI. Start a new session there to use Quillvane.',
    ]);
    expect(await dialog(app).getByRole('button', { name: 'Show the file' }).count()).toBe(1);
    await dialog(app).getByRole('button', { name: 'Show the file' }).click();
    // Sent as a drive path, the form open_in_explorer takes.
    await expect
      .poll(() => app.bridge.sent('open_in_explorer').map((c) => c.args))
      .toEqual([{ path: 'C:/Users/ann/AppData/Local/Temp/Quillvane/Quillvane.mcpb' }]);
  });

  it('offers the bundle of a failure as the back end names it here, by its real path', async () => {
    const bundle = '/tmp/quillvane-1000/Quillvane.mcpb';
    const failure = `Windows could not open the extension: Error when getting information for file “${bundle}”: No such file or directory`;
    const app = await open({ mcp_status: status(), open_in_explorer: null, mcp_install_claude_desktop: fail(failure) });
    await openDialog(app);
    await dialog(app).getByRole('button', { name: 'Add to Claude Desktop' }).click();
    const card = dialog(app).locator('[data-part=install-card]').first();
    await card.getByRole('alert').waitFor();
    expect(await card.getByRole('alert').innerText()).toBe(failure);
    await card.getByRole('button', { name: 'Show the file' }).click();
    await expect.poll(() => app.bridge.sent('open_in_explorer').map((c) => c.args)).toEqual([{ path: bundle }]);
    expect(app.errors).toEqual([]);
  });
});
