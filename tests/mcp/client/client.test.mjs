// End to end: the official TypeScript MCP client, over its Streamable HTTP
// transport with the bearer header, against the real server of a
// quillvane-invoke process that has scanned a fixture drive.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const invoke = process.env.QUILLVANE_INVOKE;

// The command tool, fed one command line at a time; each answer is a line.
function startInvoke(env) {
  const child = spawn(invoke, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const answers = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const w = waiting.shift();
    if (w) w(JSON.parse(line));
    else answers.push(JSON.parse(line));
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return {
    run(cmd, args = {}) {
      child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
      return new Promise((resolve) => {
        if (answers.length) resolve(answers.shift());
        else waiting.push(resolve);
      });
    },
    async close() {
      child.stdin.end();
      return exited;
    },
    stderr: () => stderr,
  };
}

test('the TypeScript MCP client lists the tools and calls them on a fixture scan', { timeout: 90000 }, async () => {
  assert.ok(invoke, 'QUILLVANE_INVOKE names the command tool');
  const root = mkdtempSync(join(tmpdir(), 'qv-mcp-e2e-'));
  try {
    const drive = join(root, 'drive');
    mkdirSync(join(drive, 'Photos'), { recursive: true });
    mkdirSync(join(drive, 'Docs'), { recursive: true });
    writeFileSync(join(drive, 'Photos', 'big.jpg'), Buffer.alloc(200000, 1));
    writeFileSync(join(drive, 'Docs', 'note.txt'), 'hello');
    const env = {
      ...process.env,
      QUILLVANE_DRIVES: `C=${drive}`,
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_CACHE_HOME: join(root, 'cache'),
      TMPDIR: root,
    };
    const tool = startInvoke(env);

    const scanned = await tool.run('scan_drive', { driveLetter: 'C' });
    assert.ok(scanned.ok, JSON.stringify(scanned));
    // A port of its own, then on: the status says where and with which key.
    assert.ok((await tool.run('mcp_change_port')).ok);
    const enabled = await tool.run('mcp_enable');
    assert.ok(enabled.ok, JSON.stringify(enabled));
    const { url, key, running } = enabled.ok;
    assert.equal(running, true, JSON.stringify(enabled.ok));

    const client = new Client({ name: 'quillvane-e2e', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(url), {
      requestInit: { headers: { Authorization: `Bearer ${key}` } },
    });
    await client.connect(transport);
    assert.equal(client.getServerVersion().name, 'quillvane');
    assert.match(client.getInstructions(), /^Quillvane analyses disk space/);

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), [
      'get_status', 'list_folder', 'search_files', 'largest_files', 'file_type_breakdown', 'files_by_type',
      'get_duplicates', 'start_scan', 'cancel_scan', 'stage_for_deletion', 'unstage',
    ]);

    const status = await client.callTool({ name: 'get_status', arguments: {} });
    assert.equal(status.isError, false);
    const statusValue = JSON.parse(status.content[0].text);
    assert.deepEqual(statusValue.scannedDrives.map((d) => d.drive), ['C']);
    assert.equal(statusValue.scannedDrives[0].fileCount, 2);

    const listed = await client.callTool({ name: 'list_folder', arguments: { drive: 'C' } });
    assert.equal(listed.isError, false, listed.content[0].text);
    const folder = JSON.parse(listed.content[0].text);
    const text = JSON.stringify(folder);
    assert.ok(text.includes('Photos') && text.includes('Docs'), text);

    const missing = await client.callTool({ name: 'list_folder', arguments: { drive: 'Q' } });
    assert.equal(missing.isError, true);

    await client.close();

    // A wrong key is refused, and the client reports it.
    const refused = new Client({ name: 'quillvane-e2e', version: '1.0.0' });
    await assert.rejects(refused.connect(new StreamableHTTPClientTransport(new URL(url), {
      requestInit: { headers: { Authorization: 'Bearer qvn_00' } },
    })));

    assert.ok((await tool.run('mcp_disable')).ok);
    assert.equal(await tool.close(), 0, tool.stderr());
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
