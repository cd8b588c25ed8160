// The assistant connection through the real window and a real assistant:
// the server turned on from the dialog, the official TypeScript MCP client
// staging a file that then waits in the page's queue with its "AI" badge,
// deleted only behind the assistant's phrase, and a scan the client asks for.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { freePort, makeHome, pressButtonIn, screenshot, startSession, until, waitForStartPage } from '../lib/harness.js';

// The client the back end's own client test installs.
const sdk = join(dirname(fileURLToPath(import.meta.url)), '../../tests/mcp/client/node_modules/@modelcontextprotocol/sdk/dist/esm/client');
const { Client } = await import(pathToFileURL(join(sdk, 'index.js')).href);
const { StreamableHTTPClientTransport } = await import(pathToFileURL(join(sdk, 'streamableHttp.js')).href);

const click = (driver, selector) => driver.executeScript('document.querySelector(arguments[0]).click()', selector);
const text = (driver, selector) => driver.executeScript('return document.querySelector(arguments[0])?.innerText.trim() ?? null', selector);
const treeRow = (driver, path) =>
  driver.executeScript(
    "return [...document.querySelectorAll('[data-view=tree] [data-path]')].some((r) => r.dataset.path === arguments[0])",
    path,
  );

const toolJson = async (client, name, args) => {
  const reply = await client.callTool({ name, arguments: args });
  assert.equal(reply.isError, false, reply.content[0].text);
  return JSON.parse(reply.content[0].text);
};

describe('an assistant through the real window', () => {
  test('stages a file the user then deletes behind the assistant phrase, and starts a scan', { timeout: 120000 }, async () => {
    const home = makeHome();
    mkdirSync(join(home.drive, 'logs'));
    const stale = join(home.drive, 'logs', 'old.log');
    writeFileSync(stale, 'x'.repeat(4000));
    // A port of the test's own, so that nothing else on the machine holds it.
    const settings = join(home.env.XDG_CONFIG_HOME, 'Quillvane');
    mkdirSync(settings, { recursive: true, mode: 0o700 });
    writeFileSync(join(settings, 'mcp.json'), JSON.stringify({ enabled: false, key: null, port: await freePort() }));
    chmodSync(join(settings, 'mcp.json'), 0o600);

    const session = await startSession(home);
    let client;
    try {
      const { driver } = session;
      await waitForStartPage(driver);
      await click(driver, '[data-letter=C]');
      await until(() => treeRow(driver, 'C:/logs'), 30000, 'the scan');

      // Turned on from the dialog; its address and key as the dialog shows them.
      await click(driver, '[data-view=toolbar] [data-part=assistant]');
      await until(() => text(driver, '[data-view=assistant-dialog]').then((t) => t?.includes('Approve and turn on')), 10000, 'the dialog');
      await pressButtonIn(driver, '[data-view=assistant-dialog]', 'Approve and turn on');
      const listening = await until(
        async () => /On, listening at (\S+)/.exec((await text(driver, '[data-view=assistant-dialog] [data-part=server]')) ?? '')?.[1],
        10000,
        'the server',
      );
      await pressButtonIn(driver, '[data-view=assistant-dialog]', 'Advanced: key and manual setup for other apps');
      assert.match(await text(driver, '[data-view=assistant-dialog] [data-part=key]'), /^•{40}$/);
      await driver.executeScript("document.querySelector('[data-view=assistant-dialog] button[title=\"Show key\"]').click()");
      const key = await text(driver, '[data-view=assistant-dialog] [data-part=key]');
      assert.match(key, /^qvn_[0-9a-f]{64}$/);
      await screenshot(driver, 'assistant-dialog.png');
      await click(driver, '[data-view=assistant-dialog] button[aria-label=Close]');
      assert.match(await driver.executeScript("return document.querySelector('[data-part=assistant]').title"), /connection is on/);

      client = new Client({ name: 'quillvane-e2e', version: '1.0.0' });
      await client.connect(
        new StreamableHTTPClientTransport(new URL(listening), { requestInit: { headers: { Authorization: `Bearer ${key}` } } }),
      );
      const staged = await toolJson(client, 'stage_for_deletion', { paths: ['C:/logs/old.log'] });
      assert.equal(staged.staged, 1);

      const queueRow = '[data-view=deletion-queue] [data-part=queue-items] li';
      await until(() => text(driver, queueRow), 10000, 'the staged item in the queue');
      assert.equal(await text(driver, queueRow), 'AI\nold.log\nC:\\logs\\old.log\n3.9 KB');
      // The page mirrored its queue back: the assistant sees what waits.
      const status = await until(async () => {
        const s = await toolJson(client, 'get_status', {});
        return JSON.stringify(s).includes('old.log') ? s : null;
      }, 10000, 'the mirrored queue');
      assert.match(JSON.stringify(status), /"source":"ai"/);

      // The assistant's phrase, not the other one, makes the dialog ready.
      await pressButtonIn(driver, '[data-view=deletion-queue]', 'Commit Deletions');
      const phrase = await until(() => driver.findElement({ css: '[data-view=delete-confirm] input[type=text]' }), 10000, 'the phrase box');
      const ready = () => driver.findElement({ css: '[data-view=delete-confirm] [data-part=confirm]' }).getAttribute('aria-disabled');
      await phrase.sendKeys('Crk Q locb');
      assert.equal(await ready(), 'true');
      await driver.findElement({ css: '[data-view=delete-confirm] [data-part=confirm]' }).click();
      assert.equal(existsSync(stale), true);
      await phrase.sendKeys(...Array(10).fill(Key.BACK_SPACE), 'E kosxjfr ff rweuvm');
      assert.equal(await ready(), 'false');
      await screenshot(driver, 'assistant-delete-confirm.png');
      await driver.findElement({ css: '[data-view=delete-confirm] [data-part=confirm]' }).click();
      await until(async () => !existsSync(stale), 15000, 'the file to go');
      await until(async () => !(await treeRow(driver, 'C:/logs/old.log')) && !(await text(driver, queueRow)), 10000, 'the page to follow');
      await until(async () => !JSON.stringify(await toolJson(client, 'get_status', {})).includes('old.log'), 10000, 'the emptied mirror');

      // A scan asked for by the assistant runs in the window.
      writeFileSync(join(home.drive, 'new.txt'), 'new');
      const asked = await toolJson(client, 'start_scan', { drive: 'C' });
      assert.equal(asked.requested, true);
      await until(() => treeRow(driver, 'C:/new.txt'), 30000, 'the new scan');
    } finally {
      await client?.close().catch(() => undefined);
      await session.quit();
    }
  });
});
