import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, settle, type FakeBridge } from '../../../test-support/fakeBridge';
import { deferred, fail, shellAnswer } from '../../../test-support/standin';
import { commandTable } from '../generated/contract';
import * as client from './commands';
import { onCloseRequested, onDeleteProgress, onEvent, onScanProgress, releaseWhenReady } from './events';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

// What a client function is called with below; any other takes a text for
// each of its parameters.
const sampleArgs: Partial<Record<keyof typeof client, unknown[]>> = {
  mirrorItems: [[]],
  mcpSyncQueue: [[client.mirrorItems([{ path: 'C:/a', name: 'a', size: 1, isFolder: false }])]],
  updaterDownloadAndInstall: [7, () => undefined],
};

// Commands of the table the page never sends: the window's own.
const notSentByThePage = new Set(['portable_unload_step']);

// The commands every client function sends, once each, called with the samples.
async function sentByTheClient() {
  for (const [name, fn] of Object.entries(client)) {
    if (typeof fn !== 'function') continue;
    const args = sampleArgs[name as keyof typeof client] ?? Array<string>(fn.length).fill('C');
    await Promise.resolve((fn as (...a: unknown[]) => unknown)(...args)).catch(() => undefined);
    await settle();
  }
  return bridge.script.calls;
}

// The shell's calls, which no table of the back end holds: what each sends.
const shellCalls: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['appVersion', () => client.appVersion(), 'plugin:app|version', {}],
  ['setWindowTitle', () => client.setWindowTitle('Quillvane 0.1.16'), 'plugin:window|set_title', { label: 'main', value: 'Quillvane 0.1.16' }],
  ['saveDialog', () => client.saveDialog({ defaultPath: 'a.csv' }), 'plugin:dialog|save', { options: { defaultPath: 'a.csv' } }],
  ['updaterCheck', () => client.updaterCheck(), 'plugin:updater|check', {}],
  ['processRestart', () => client.processRestart(), 'plugin:process|restart', {}],
];

describe('the command client', () => {
  it('has for every command of the table a function that sends exactly the row\'s keys, in order', async () => {
    for (const row of commandTable) bridge.script.on(row.name, null);
    const calls = await sentByTheClient();
    for (const row of commandTable) {
      const sent = calls.filter((c) => c.cmd === row.name).map((c) => Object.keys(c.args));
      if (notSentByThePage.has(row.name)) expect(sent, row.name).toEqual([]);
      else expect(sent, row.name).toEqual([row.args]);
    }
    // Nothing else goes to the back end: every other call is the shell's.
    const known = new Set<string>(commandTable.map((row) => row.name));
    expect(calls.map((c) => c.cmd).filter((cmd) => !known.has(cmd) && !cmd.startsWith('plugin:'))).toEqual([]);
  });

  it('sends the defaults of the optional flags', async () => {
    bridge.script.on('list_drives', null).on('list_largest_files', null).on('list_category_files', null);
    await client.listDrives();
    await client.listDrives(true);
    await client.listLargestFiles('C', 100);
    await client.listCategoryFiles('C', 'code', 10);
    expect(bridge.script.calls.map((c) => c.args)).toEqual([
      { includeNetwork: false },
      { includeNetwork: true },
      { driveLetter: 'C', limit: 100, byAllocated: false },
      { driveLetter: 'C', category: 'code', limit: 10, byAllocated: false },
    ]);
  });

  it.each(shellCalls)('%s sends its shell call with exactly its keys, in order', async (_, call, cmd, args) => {
    bridge.script.on(cmd, null);
    await call();
    expect(bridge.script.calls).toHaveLength(1);
    const [got] = bridge.script.calls;
    expect(got!.cmd).toBe(cmd);
    expect(JSON.stringify(got!.args)).toBe(JSON.stringify(args));
  });

  it('mirrors queue items as exactly five keys, a missing source being the user', async () => {
    bridge.script.on('mcp_sync_queue', null);
    const extra = { path: 'C:/ä', name: 'ä 😀', size: 3, isFolder: false, source: 'ai', selected: true } as const;
    // In runs of items, one of them with a name outside ASCII.
    await client.mcpSyncQueue([client.mirrorItems([{ path: 'C:/b', name: 'b', size: 1, isFolder: true }]), client.mirrorItems([extra])]);
    expect(JSON.stringify(bridge.script.calls[0]!.args)).toBe(
      JSON.stringify({
        items: [
          { path: 'C:/b', name: 'b', size: 1, isFolder: true, source: 'user' },
          { path: 'C:/ä', name: 'ä 😀', size: 3, isFolder: false, source: 'ai' },
        ],
      }),
    );
    await client.mcpSyncQueue([]);
    expect(JSON.stringify(bridge.script.calls[1]!.args)).toBe(JSON.stringify({ items: [] }));
  });

  it('hands back replies and failures unchanged', async () => {
    bridge.script.on('get_snapshot_info', null).on('load_snapshot', fail('No saved snapshot for drive C:'));
    await expect(client.getSnapshotInfo('C')).resolves.toBeNull();
    await expect(client.loadSnapshot('C')).rejects.toBe('No saved snapshot for drive C:');
  });

  it('logs without waiting and swallows a failure, trying only once', async () => {
    bridge.script.on('log_frontend', fail('gone'));
    expect(client.logFrontend('boom')).toBeUndefined();
    await settle();
    expect(bridge.script.sent('log_frontend')).toEqual([{ cmd: 'log_frontend', args: { message: 'boom' } }]);
    // With no bridge at all it still raises nothing.
    delete (globalThis as Record<string, unknown>).window;
    expect(() => client.logFrontend('x')).not.toThrow();
  });

  it('passes the download a channel and stops listening on it once the call has settled', async () => {
    for (const answer of [null, fail('signature mismatch')]) {
      const seen: unknown[] = [];
      let onEvent = '';
      bridge.script.on('plugin:updater|download_and_install', (args) => {
        onEvent = String(args.onEvent);
        bridge.page.send(onEvent, { event: 'Started', data: { contentLength: 10 } });
        return answer;
      });
      const done = client.updaterDownloadAndInstall(7, (m) => seen.push(m));
      await (answer === null ? expect(done).resolves.toBeNull() : expect(done).rejects.toBe('signature mismatch'));
      expect(bridge.script.calls.at(-1)!.args).toEqual({ rid: 7, onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) });
      expect(seen).toEqual([{ event: 'Started', data: { contentLength: 10 } }]);
      expect(bridge.page.send(onEvent, { event: 'Finished' })).toBe(false);
    }
  });
});

describe('reads of a cached scan behind pending prunes', () => {
  // Every reader of a drive's cache, called for drive C.
  const readers: [string, () => Promise<unknown>][] = [
    ['get_folder_children', () => client.getFolderChildren('C', 'C:/a')],
    ['get_subtree', () => client.getSubtree('C', 'C:/', 2)],
    ['search_scan', () => client.searchScan('C', 'x', [], [], 10)],
    ['list_largest_files', () => client.listLargestFiles('C', 10)],
    ['list_category_files', () => client.listCategoryFiles('C', 'code', 10)],
    ['find_duplicates', () => client.findDuplicates('C', 1, 10, false)],
    ['export_scan', () => client.exportScan('C', 'csv', '/t/a.csv')],
    ['save_snapshot', () => client.saveSnapshot('C')],
  ];

  it.each(readers)('%s waits for the prunes of its drive sent before it, failed ones too', async (cmd, read) => {
    const first = deferred();
    const second = deferred();
    const answers = [first, second];
    bridge.script.on('prune_cache', () => answers.shift()!.promise).on(cmd, null);
    void client.pruneCache('C', ['C:/a']).catch(() => undefined);
    void client.pruneCache('c:', ['C:/b']);
    const done = read();
    await settle();
    expect(bridge.script.names()).toEqual(['prune_cache', 'prune_cache']);
    first.reject('Folder not found: C:/a');
    await settle();
    expect(bridge.script.names(cmd)).toEqual([]);
    second.resolve([]);
    await done;
    expect(bridge.script.names()).toEqual(['prune_cache', 'prune_cache', cmd]);
  });

  it('reads of another drive, and prunes sent after a read, hold nothing up', async () => {
    const prune = deferred();
    bridge.script.on('prune_cache', () => prune.promise).on('get_folder_children', []);
    void client.pruneCache('D', ['D:/x']);
    await client.getFolderChildren('C', 'C:/a');
    prune.resolve([]);
    await settle();
    const held = deferred();
    bridge.script.on('prune_cache', () => held.promise);
    const read = client.getFolderChildren('C', 'C:/a');
    void client.pruneCache('C', ['C:/a']);
    await read;
    expect(bridge.script.names()).toEqual(['prune_cache', 'get_folder_children', 'get_folder_children', 'prune_cache']);
    held.resolve([]);
  });
});

describe('event subscriptions', () => {
  it('listens for any target, delivers payloads, and releases with the listener number', async () => {
    const seen: unknown[] = [];
    const release = await onScanProgress((p) => seen.push(p));
    const [listen] = bridge.script.sent('plugin:event|listen');
    expect(Object.keys(listen!.args)).toEqual(['event', 'target', 'handler']);
    expect(listen!.args).toMatchObject({ event: 'scan-progress', target: { kind: 'Any' } });
    bridge.page.emit('scan-progress', { filesScanned: 1 });
    release();
    release();
    bridge.page.emit('scan-progress', { filesScanned: 2 });
    await settle();
    expect(seen).toEqual([{ filesScanned: 1 }]);
    expect(bridge.script.sent('plugin:event|unlisten')).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event: 'scan-progress', eventId: 1 } },
    ]);
  });

  it('subscribes each event by its own name', async () => {
    await onDeleteProgress(() => undefined);
    await onEvent('mcp-stage', () => undefined);
    expect(bridge.script.sent('plugin:event|listen').map((c) => c.args.event)).toEqual(['delete-progress', 'mcp-stage']);
  });

  it('rejects when the shell refuses the listener, leaving no callback behind', async () => {
    bridge.script.on('plugin:event|listen', fail('refused'));
    await expect(onScanProgress(() => undefined)).rejects.toBe('refused');
  });

  it('a release asked for before the confirmation still takes effect', async () => {
    let confirm!: () => void;
    bridge.script.on('plugin:event|listen', () => new Promise((r) => (confirm = () => r(shellAnswer))));
    const seen: unknown[] = [];
    const release = releaseWhenReady(onScanProgress((p) => seen.push(p)));
    release();
    await settle();
    confirm();
    await settle();
    expect(bridge.page.emit('scan-progress', 1)).toBe(0);
    expect(seen).toEqual([]);
  });
});

describe('the close request', () => {
  it('destroys the window after a handler that does not veto, and keeps it for one that does', async () => {
    let veto = false;
    await onCloseRequested((request) => {
      if (veto) request.preventDefault();
    });
    const [listen] = bridge.script.sent('plugin:event|listen');
    expect(listen!.args).toMatchObject({ event: 'shell://close-requested', target: { kind: 'Window', label: 'main' } });
    veto = true;
    expect(bridge.page.requestClose()).toBe(false);
    await settle();
    expect(bridge.page.closed).toBe(false);
    veto = false;
    bridge.page.requestClose();
    await settle();
    expect(bridge.page.closed).toBe(true);
    expect(bridge.script.sent('plugin:window|destroy')).toEqual([{ cmd: 'plugin:window|destroy', args: { label: 'main' } }]);
  });
});
