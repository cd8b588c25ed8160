import { describe, expect, it } from 'vitest';
import { file, folder, scanResult, unopened } from '../test-support/records';
import { deferred, fail, shellAnswer } from '../test-support/standin';
import { startAnswers } from './lib/answers';
import { usePageBrowser, type OpenPage } from './lib/page';

const browser = usePageBrowser();

const result = scanResult(
  folder('C:/', [unopened('C:/Users', { totalSize: 1_500_000, fileCount: 1233, subfolderCount: 55 }), file('C:/pagefile.sys', 2048)]),
  { scanDurationMs: 65_000, driveUsed: 5 * 1024 ** 3, driveFree: 1.5 * 1024 ** 3 },
);

const progress = (filesScanned: number, elapsedMs: number, currentPath = 'C:/Users/ann') => ({
  filesScanned,
  foldersScanned: 12,
  totalSizeSoFar: 3 * 1024 * 1024,
  currentPath,
  elapsedMs,
});

async function startScan(app: OpenPage, letter = 'C') {
  await app.page.locator(`[data-letter=${letter}]`).click();
  await app.page.locator('[data-view=scan-progress]').waitFor();
}

// The calls of a scan, events by name.
const scanCalls = (app: OpenPage) =>
  app.bridge
    .sent('get_snapshot_info', 'plugin:event|listen', 'scan_drive', 'plugin:event|unlisten')
    // The window's own and the assistant's subscriptions last the page's life.
    .filter((c) => !/^(shell:\/\/|mcp-)/.test(String(c.args.event ?? '')))
    .map((c) => [c.cmd, c.cmd.startsWith('plugin:event') ? c.args.event : c.args]);

const tiles = (app: OpenPage) => app.page.locator('[data-view=scan-progress] .grid').innerText();
const elapsed = (app: OpenPage) => app.page.locator('[data-part=elapsed]').innerText();

describe('a scan', () => {
  it('subscribes to progress first, shows it, and ends on the result with its status bar', async () => {
    const listen = deferred();
    const reply = deferred();
    const app = await browser.open({ ...startAnswers(), scan_drive: () => reply.promise });
    app.bridge.on('plugin:event|listen', async ({ event }) => {
      if (event === 'scan-progress') await listen.promise;
      return shellAnswer;
    });
    await startScan(app);
    expect(await tiles(app)).toBe('0\nFiles\n0\nFolders\n0 B\nSize');
    expect(await elapsed(app)).toBe('0ms elapsed');
    expect(await app.page.locator('[data-part=path]').innerText()).toBe('Starting…');
    expect(app.bridge.names('scan_drive')).toEqual([]);

    listen.resolve(null);
    await expect.poll(() => app.bridge.names('scan_drive').length).toBe(1);

    await app.bridge.emit('scan-progress', progress(1234, 65_000));
    await expect.poll(() => tiles(app)).toBe('1,234\nFiles\n12\nFolders\n3.0 MB\nSize');
    expect(await elapsed(app)).toBe('1m 5s elapsed');
    expect(await app.page.locator('[data-part=path]').innerText()).toBe('C:\\Users\\ann');
    expect(await app.page.locator('[data-view=status-bar]').innerText()).toBe('Ready\nv0.1.16');

    reply.resolve(result);
    await app.page.locator('[data-view=result]').waitFor();
    expect(await app.page.locator('[data-view=status-bar] [data-part=left]').innerText()).toBe(
      '1,234 files\n56 folders\n1.4 MB scanned\nscan took 1m 5s',
    );
    expect(await app.page.locator('[data-view=status-bar] [data-part=right]').innerText()).toBe('5.0 GB used · 1.5 GB free\nv0.1.16');
    expect(scanCalls(app)).toEqual([
      ['get_snapshot_info', { driveLetter: 'C' }],
      ['plugin:event|listen', 'scan-progress'],
      ['scan_drive', { driveLetter: 'C' }],
      ['plugin:event|unlisten', 'scan-progress'],
    ]);
    expect(await app.page.locator('[data-view=toolbar]').innerText()).toContain('C:');
    expect(app.errors).toEqual([]);
  });

  it('counts skipped paths in the status bar', async () => {
    for (const [errors, text, tip] of [
      [3, '3 skipped', '3 paths could not be read (permission or I/O errors)'],
      [1, '1 skipped', '1 paths could not be read (permission or I/O errors)'],
    ] as const) {
      const withErrors = { ...result, errors: Array.from({ length: errors }, (_, i) => ({ path: `C:/x${i}`, message: 'Access is denied.' })) };
      const app = await browser.open({ ...startAnswers(), scan_drive: withErrors });
      await app.page.locator('[data-letter=C]').click();
      const item = app.page.locator('[data-view=status-bar]').getByText(text);
      await item.waitFor();
      expect(await item.getAttribute('title')).toBe(tip);
    }
    const clean = await browser.open({ ...startAnswers(), scan_drive: result });
    await clean.page.locator('[data-letter=C]').click();
    await clean.page.locator('[data-view=result]').waitFor();
    expect(await clean.page.locator('[data-view=status-bar]').innerText()).not.toContain('skipped');
  });

  it('a cancel goes back to the picker without a word about it', async () => {
    const reply = deferred();
    const app = await browser.open({ ...startAnswers(), scan_drive: () => reply.promise });
    await startScan(app);
    await app.page.getByRole('button', { name: 'Cancel scan' }).click();
    await expect.poll(() => app.bridge.sent('cancel_scan')).toEqual([{ cmd: 'cancel_scan', args: {} }]);
    reply.reject('Scan cancelled');
    await app.page.getByText('Choose a drive to scan').waitFor();
    expect(await app.page.locator('body').innerText()).not.toMatch(/cancel/i);
    expect(app.bridge.names('plugin:event|unlisten')).toEqual(['plugin:event|unlisten']);
  });

  it('a failure shows its text above the picker', async () => {
    const app = await browser.open({ ...startAnswers(), scan_drive: fail('Drive E: is not available') });
    await app.page.locator('[data-letter=D]').click();
    const banner = app.page.locator('[data-view=scan-failed]');
    await banner.waitFor();
    expect(await banner.innerText()).toBe('Scan failed: Drive E: is not available');
    expect(await app.page.locator('[data-letter]').count()).toBe(2);
  });

  it('runs without progress when the progress listener cannot be set up', async () => {
    const app = await browser.open({ ...startAnswers(), scan_drive: result });
    app.bridge.on('plugin:event|listen', ({ event }) => (event === 'scan-progress' ? fail('listener refused') : shellAnswer));
    await app.page.locator('[data-letter=C]').click();
    await app.page.locator('[data-view=result]').waitFor();
    expect(app.bridge.names('scan_drive')).toEqual(['scan_drive']);
  });

  it('Drives goes back to the picker and Rescan scans the drive again', async () => {
    const app = await browser.open({ ...startAnswers(), scan_drive: result });
    await app.page.locator('[data-letter=C]').click();
    await app.page.locator('[data-view=result]').waitFor();
    await app.page.getByRole('button', { name: 'Rescan' }).click();
    await app.page.locator('[data-view=result]').waitFor();
    expect(app.bridge.sent('scan_drive').map((c) => c.args)).toEqual([{ driveLetter: 'C' }, { driveLetter: 'C' }]);
    await app.page.getByRole('button', { name: 'Drives' }).click();
    await app.page.getByText('Choose a drive to scan').waitFor();
    expect(await app.page.locator('[data-view=status-bar]').innerText()).toBe('Ready\nv0.1.16');
  });
});
