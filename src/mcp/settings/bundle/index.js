'use strict';
// Quillvane's desktop extension: answers the handshake and the tool list
// from the facts packed beside it, and relays everything else to the
// Quillvane program's local server. The port and the key are read from the
// program's settings for every message, so this file never holds the key.

const fs = require('node:fs');
const path = require('node:path');
const http = require('node:http');
const readline = require('node:readline');

const facts = JSON.parse(fs.readFileSync(path.join(__dirname, 'tools.json'), 'utf8'));

const PROTOCOL_VERSIONS = ['2025-06-18', '2025-03-26', '2024-11-05'];
const DEFAULT_PORT = 47615;
const TIMEOUT_MS = 120000;
const NOT_RUNNING =
  'Quillvane is not reachable. Ask the user to open Quillvane and make sure MCP is turned on ' +
  "(the MCP button in Quillvane's top bar).";
const REFUSED_KEY = "Quillvane refused the key. Ask the user to reinstall the extension from Quillvane's MCP panel.";
const TOO_SLOW = 'Quillvane took too long to answer.';

function send(message) {
  process.stdout.write(JSON.stringify(message) + '\n');
}

function log(text) {
  process.stderr.write('[quillvane] ' + text + '\n');
}

// The program keeps mcp.json in $XDG_CONFIG_HOME/Quillvane, else in
// $HOME/.config/Quillvane; a relative XDG_CONFIG_HOME does not count.
function settingsFile() {
  const config = process.env.XDG_CONFIG_HOME;
  if (config && path.isAbsolute(config)) return path.join(config, 'Quillvane', 'mcp.json');
  const home = process.env.HOME;
  if (home) return path.join(home, '.config', 'Quillvane', 'mcp.json');
  return null;
}

function readSettings() {
  try {
    const file = settingsFile();
    if (!file) return null;
    const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
    return settings !== null && typeof settings === 'object' && !Array.isArray(settings) ? settings : null;
  } catch (e) {
    return null;
  }
}

function relay(message) {
  return new Promise((resolve, reject) => {
    const settings = readSettings();
    if (!settings || !settings.enabled || !settings.key) {
      reject(new Error(NOT_RUNNING));
      return;
    }
    const body = Buffer.from(JSON.stringify(message), 'utf8');
    let settled = false;
    const finish = (error, text) => {
      if (settled) return;
      settled = true;
      if (error) reject(error);
      else resolve(text);
    };
    const networkFailure = (error) => {
      if (settled) return;
      log('relay failed: ' + error.message);
      finish(error.code === 'ECONNREFUSED' ? new Error(NOT_RUNNING) : error);
    };
    const request = http.request(
      {
        host: '127.0.0.1',
        port: settings.port === undefined ? DEFAULT_PORT : settings.port,
        path: '/mcp',
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          Accept: 'application/json, text/event-stream',
          Authorization: 'Bearer ' + settings.key,
          'Content-Length': body.length,
        },
        timeout: TIMEOUT_MS,
      },
      (response) => {
        response.setEncoding('utf8');
        let text = '';
        response.on('data', (chunk) => {
          text += chunk;
        });
        response.on('error', networkFailure);
        response.on('end', () => {
          const status = response.statusCode;
          if (status === 200 || status === 202) finish(null, text);
          else if (status === 401) finish(new Error(REFUSED_KEY));
          else finish(new Error('Quillvane returned HTTP ' + status + '.'));
        });
      },
    );
    request.on('timeout', () => {
      const error = new Error(TOO_SLOW);
      networkFailure(error);
      request.destroy(error);
    });
    request.on('error', networkFailure);
    request.end(body);
  });
}

async function handle(message) {
  const id = message.id;
  const method = message.method;
  const isRequest = id !== undefined && id !== null && typeof method === 'string';

  if (method === 'initialize') {
    const params = message.params;
    const asked = params !== null && typeof params === 'object' ? params.protocolVersion : undefined;
    send({
      jsonrpc: '2.0',
      id,
      result: {
        protocolVersion: PROTOCOL_VERSIONS.includes(asked) ? asked : PROTOCOL_VERSIONS[0],
        capabilities: { tools: { listChanged: false } },
        serverInfo: { name: 'quillvane', version: facts.version },
        instructions: facts.instructions,
      },
    });
    return;
  }
  if (method === 'tools/list') {
    send({ jsonrpc: '2.0', id, result: { tools: facts.tools } });
    return;
  }
  if (method === 'ping') {
    send({ jsonrpc: '2.0', id, result: {} });
    return;
  }

  let answer;
  try {
    answer = await relay(message);
  } catch (error) {
    if (!isRequest) return;
    if (method === 'tools/call') {
      send({ jsonrpc: '2.0', id, result: { content: [{ type: 'text', text: error.message }], isError: true } });
    } else {
      send({ jsonrpc: '2.0', id, error: { code: -32603, message: error.message } });
    }
    return;
  }
  if (isRequest && answer) {
    const trimmed = answer.trim();
    if (trimmed) process.stdout.write(trimmed + '\n');
  }
}

const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on('line', (line) => {
  if (!line.trim()) return;
  let message;
  try {
    message = JSON.parse(line);
  } catch (e) {
    log('ignored a line that was not JSON');
    return;
  }
  Promise.resolve()
    .then(() => handle(message))
    .catch((error) => log('unexpected: ' + (error && error.message)));
});
