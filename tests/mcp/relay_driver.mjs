// Drives the bundle's relay script (argv[2]) as the desktop assistant does:
// JSON-RPC lines on its standard input, replies on its standard output,
// against no server, a closed port and a stub of the program's server.
// Prints one line per case and "N passed, N failed"; exits 1 on a failure.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';

const script = process.argv[2];
const facts = JSON.parse(fs.readFileSync(path.join(path.dirname(script), 'tools.json'), 'utf8'));
const NOT_RUNNING =
  "Quillvane is not reachable. Ask the user to open Quillvane and make sure MCP is turned on (the MCP button in Quillvane's top bar).";
const KEY_A = 'qvn_' + 'a1'.repeat(32);
const KEY_B = 'qvn_' + 'b2'.repeat(32);

const root = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), 'qv-relay-'));

// A settings folder of its own for each case; the relay finds it through XDG_CONFIG_HOME.
let folders = 0;
function configHome(settings) {
  const dir = path.join(root, 'config-' + ++folders);
  fs.mkdirSync(path.join(dir, 'Quillvane'), { recursive: true });
  if (settings !== undefined) writeSettings(dir, settings);
  return dir;
}
function writeSettings(dir, settings) {
  fs.writeFileSync(path.join(dir, 'Quillvane', 'mcp.json'), JSON.stringify(settings));
}

// One running relay: write lines, wait for the reply with a given id.
class Relay {
  constructor(env) {
    this.child = spawn(process.execPath, [script], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.lines = [];
    this.stderr = '';
    this.waiters = [];
    let pending = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      pending += chunk;
      let at;
      while ((at = pending.indexOf('\n')) >= 0) {
        this.lines.push(pending.slice(0, at));
        pending = pending.slice(at + 1);
        this.wake();
      }
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
    this.exited = new Promise((resolve) => this.child.on('close', (code) => resolve({ code, rest: pending })));
  }
  wake() {
    for (const w of this.waiters.splice(0)) w();
  }
  write(text) {
    this.child.stdin.write(text + '\n');
  }
  async reply(id) {
    for (;;) {
      const line = this.lines.find((l) => JSON.parse(l).id === id);
      if (line !== undefined) return line;
      await new Promise((resolve) => this.waiters.push(resolve));
    }
  }
  async end() {
    this.child.stdin.end();
    const { code, rest } = await this.exited;
    assert.equal(code, 0, 'the relay ends by itself once its input is closed: ' + this.stderr);
    assert.equal(rest, '', 'every output line ends in LF');
    return { lines: this.lines, stderr: this.stderr };
  }
}

function relayWith(home) {
  const env = { PATH: process.env.PATH, XDG_CONFIG_HOME: home, HOME: path.join(root, 'no-home') };
  return new Relay(env);
}

// A stand-in for the program's server: records each request, answers as told.
async function stubServer(answer) {
  const requests = [];
  let connections = 0;
  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const seen = { method: req.method, url: req.url, headers: req.headers, body };
      requests.push(seen);
      const { status, text } = answer(JSON.parse(body), seen);
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(text);
    });
  });
  server.on('connection', () => ++connections);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    requests,
    connections: () => connections,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function closedPort() {
  const s = http.createServer();
  await new Promise((resolve) => s.listen(0, '127.0.0.1', resolve));
  const port = s.address().port;
  await new Promise((resolve) => s.close(resolve));
  return port;
}

const rpc = (id, method, params) => JSON.stringify(params === undefined ? { jsonrpc: '2.0', id, method } : { jsonrpc: '2.0', id, method, params });

const cases = [];
const test = (name, fn) => cases.push({ name, fn });

test('server off: handshake, tool list and ping from the facts; the rest NOT_RUNNING', async () => {
  const relay = relayWith(configHome());
  relay.write(rpc(1, 'initialize', { protocolVersion: '2025-03-26', capabilities: {} }));
  relay.write(rpc(2, 'initialize', { protocolVersion: '1999-01-01' }));
  relay.write(rpc(3, 'initialize'));
  relay.write(rpc(4, 'tools/list', { cursor: 'x' }));
  relay.write(rpc(5, 'ping'));
  relay.write(rpc(6, 'tools/call', { name: 'get_status', arguments: {} }));
  relay.write(rpc(7, 'resources/list'));
  relay.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }));
  relay.write('not json {');
  relay.write('');
  relay.write('   \t');
  const { lines, stderr } = await relay.end();
  assert.equal(lines.length, 7, lines.join('\n'));
  const byId = new Map(lines.map((l) => [JSON.parse(l).id, l]));
  const instructions = JSON.stringify(facts.instructions);
  assert.equal(
    byId.get(1),
    '{"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-03-26","capabilities":{"tools":{"listChanged":false}},' +
      `"serverInfo":{"name":"quillvane","version":"${facts.version}"},"instructions":${instructions}}}`,
  );
  assert.equal(JSON.parse(byId.get(2)).result.protocolVersion, '2025-06-18');
  assert.equal(JSON.parse(byId.get(3)).result.protocolVersion, '2025-06-18');
  assert.equal(byId.get(4), JSON.stringify({ jsonrpc: '2.0', id: 4, result: { tools: facts.tools } }));
  assert.equal(byId.get(5), '{"jsonrpc":"2.0","id":5,"result":{}}');
  assert.equal(
    byId.get(6),
    JSON.stringify({ jsonrpc: '2.0', id: 6, result: { content: [{ type: 'text', text: NOT_RUNNING }], isError: true } }),
  );
  assert.equal(byId.get(7), JSON.stringify({ jsonrpc: '2.0', id: 7, error: { code: -32603, message: NOT_RUNNING } }));
  assert.equal(stderr, '[quillvane] ignored a line that was not JSON\n');
});

test('switched off or without a key: NOT_RUNNING and no connection', async () => {
  const server = await stubServer(() => ({ status: 200, text: '{}' }));
  for (const settings of [
    { enabled: false, key: KEY_A, port: server.port },
    { enabled: true, key: null, port: server.port },
    { enabled: true, key: '', port: server.port },
    { key: KEY_A, port: server.port },
  ]) {
    const relay = relayWith(configHome(settings));
    relay.write(rpc(1, 'tools/call', { name: 'get_status' }));
    const { lines } = await relay.end();
    assert.equal(JSON.parse(lines[0]).result.content[0].text, NOT_RUNNING, JSON.stringify(settings));
  }
  assert.equal(server.connections(), 0);
  await server.close();
});

test('program closed: connection refused is NOT_RUNNING and logged', async () => {
  const relay = relayWith(configHome({ enabled: true, key: KEY_A, port: await closedPort() }));
  relay.write(rpc(1, 'tools/call', { name: 'get_status' }));
  relay.write(rpc(2, 'prompts/list'));
  const { lines, stderr } = await relay.end();
  const byId = new Map(lines.map((l) => [JSON.parse(l).id, JSON.parse(l)]));
  assert.deepEqual(byId.get(1).result, { content: [{ type: 'text', text: NOT_RUNNING }], isError: true });
  assert.deepEqual(byId.get(2).error, { code: -32603, message: NOT_RUNNING });
  assert.match(stderr, /^\[quillvane\] relay failed: connect ECONNREFUSED 127\.0\.0\.1:\d+\n/);
});

test('running: a tools/call is relayed with the key and its answer passed on', async () => {
  const server = await stubServer((message) => {
    if (message.id === undefined) return { status: 202, text: '' };
    return {
      status: 200,
      text: '  ' + JSON.stringify({ jsonrpc: '2.0', id: message.id, result: { content: [{ type: 'text', text: 'C: 10 GB' }], isError: false } }) + '\n ',
    };
  });
  const home = configHome({ enabled: true, key: KEY_A, port: server.port });
  const relay = relayWith(home);
  const call = { jsonrpc: '2.0', id: 'c-1', method: 'tools/call', params: { name: 'get_status', arguments: { drive: 'C' } } };
  relay.write(JSON.stringify(call));
  assert.equal(
    await relay.reply('c-1'),
    JSON.stringify({ jsonrpc: '2.0', id: 'c-1', result: { content: [{ type: 'text', text: 'C: 10 GB' }], isError: false } }),
  );
  // A new key in the program is used from the next message on.
  writeSettings(home, { enabled: true, key: KEY_B, port: server.port });
  relay.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }));
  relay.write(rpc(9, 'tools/call', { name: 'cancel_scan' }));
  await relay.reply(9);
  const { lines } = await relay.end();
  assert.equal(lines.length, 2, 'a notification answered 202 writes nothing');

  assert.equal(server.requests.length, 3);
  const first = server.requests[0];
  assert.equal(first.method, 'POST');
  assert.equal(first.url, '/mcp');
  assert.deepEqual(JSON.parse(first.body), call);
  assert.equal(first.headers.authorization, 'Bearer ' + KEY_A);
  assert.equal(first.headers['content-type'], 'application/json');
  assert.equal(first.headers.accept, 'application/json, text/event-stream');
  assert.equal(first.headers.host, '127.0.0.1:' + server.port);
  assert.equal(first.headers['content-length'], String(Buffer.byteLength(first.body)));
  assert.equal(first.headers.origin, undefined);
  assert.equal(server.requests[1].headers.authorization, 'Bearer ' + KEY_B);
  assert.equal(JSON.parse(server.requests[1].body).method, 'notifications/initialized');
  assert.equal(server.requests[2].headers.authorization, 'Bearer ' + KEY_B);
  await server.close();
});

test('running: a refused key and other statuses become messages', async () => {
  const server = await stubServer((message) => ({ status: message.id === 1 ? 401 : 500, text: 'no' }));
  const relay = relayWith(configHome({ enabled: true, key: KEY_A, port: server.port }));
  relay.write(rpc(1, 'tools/call', { name: 'get_status' }));
  relay.write(rpc(2, 'resources/list'));
  relay.write(rpc(3, 'tools/call', { name: 'get_status' }));
  const { lines } = await relay.end();
  const byId = new Map(lines.map((l) => [JSON.parse(l).id, JSON.parse(l)]));
  assert.equal(
    byId.get(1).result.content[0].text,
    "Quillvane refused the key. Ask the user to reinstall the extension from Quillvane's MCP panel.",
  );
  assert.equal(byId.get(1).result.isError, true);
  assert.deepEqual(byId.get(2).error, { code: -32603, message: 'Quillvane returned HTTP 500.' });
  assert.equal(byId.get(3).result.content[0].text, 'Quillvane returned HTTP 500.');
  await server.close();
});

test('without XDG_CONFIG_HOME the settings come from $HOME/.config', async () => {
  const home = path.join(root, 'home');
  fs.mkdirSync(path.join(home, '.config', 'Quillvane'), { recursive: true });
  const server = await stubServer((m) => ({ status: 200, text: JSON.stringify({ jsonrpc: '2.0', id: m.id, result: {} }) }));
  fs.writeFileSync(path.join(home, '.config', 'Quillvane', 'mcp.json'), JSON.stringify({ enabled: true, key: KEY_A, port: server.port }));
  const relay = new Relay({ PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: 'relative/ignored' });
  relay.write(rpc(1, 'tools/call', { name: 'x' }));
  const { lines } = await relay.end();
  assert.equal(lines[0], '{"jsonrpc":"2.0","id":1,"result":{}}');
  assert.equal(server.requests.length, 1);
  await server.close();
});

let passed = 0;
let failed = 0;
for (const c of cases) {
  try {
    await c.fn();
    ++passed;
    console.log('ok - ' + c.name);
  } catch (e) {
    ++failed;
    console.log('not ok - ' + c.name + '\n' + (e && e.stack ? e.stack : e));
  }
}
fs.rmSync(root, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
// A failed case may leave a stub server listening: end here all the same.
process.exit(failed ? 1 : 0);
