import { describe, expect, it } from 'vitest';
import { drive } from '../test-support/records';
import { deferred, fail } from '../test-support/standin';
import { startAnswers } from './lib/answers';
import { usePageBrowser } from './lib/page';

const browser = usePageBrowser();

describe('the drive picker', () => {
  it('shows one card per drive with its figures, red only above 90 % used', async () => {
    const drives = [
      drive('C', { usedBytes: 900, freeBytes: 100, totalBytes: 1000 }),
      drive('E', { name: 'Backup', fileSystem: '', driveType: 'removable', usedBytes: 901, freeBytes: 99, totalBytes: 1000 }),
      drive('Z', { name: 'Share', driveType: 'network', totalBytes: 0, usedBytes: 0, freeBytes: 0 }),
    ];
    const app = await browser.open({ ...startAnswers(), list_drives: drives });
    const cards = app.page.locator('[data-view=drive-picker] [data-letter]');
    await expect.poll(() => cards.count()).toBe(3);
    expect(await cards.allInnerTexts()).toEqual([
      'C:\nLocal Disk\next4\n900 B used (90.0%)\n100 B free',
      'E:\nBackup\n-\n901 B used (90.1%)\n99 B free',
      'Z:\nShare\next4\n0 B used (0.0%)\n0 B free',
    ]);
    const bars = await cards.locator('[data-part=usage]').evaluateAll((els) =>
      els.map((e) => [getComputedStyle(e).backgroundColor, (e as HTMLElement).style.width]),
    );
    expect(bars.map(([, width]) => width)).toEqual(['90%', '90.1%', '0%']);
    expect(bars[0]![0]).not.toBe(bars[1]![0]);
    expect(bars[0]![0]).toBe(bars[2]![0]);
  });

  it('says so when there are no drives, or the list fails', async () => {
    for (const list of [[], fail('broken')]) {
      const app = await browser.open({ ...startAnswers(), list_drives: list }, { waitFor: 'No drives found.' });
      expect(await app.page.locator('[data-letter]').count()).toBe(0);
    }
  });

  it('refreshes on request, showing the busy icon while the list is on its way', async () => {
    const slow = deferred();
    const app = await browser.open(startAnswers());
    app.bridge.on('list_drives', () => slow.promise);
    const refresh = app.page.getByRole('button', { name: 'Refresh' });
    await refresh.click();
    await expect.poll(() => refresh.getAttribute('data-busy')).toBe('true');
    expect(await app.page.locator('[data-letter]').count()).toBe(2);
    slow.resolve([drive('C')]);
    await expect.poll(() => refresh.getAttribute('data-busy')).toBe('false');
    expect(await app.page.locator('[data-letter]').count()).toBe(1);
  });

  it('keeps the network box in the settings, lists with it, and uses only the answer to its latest value', async () => {
    const app = await browser.open(startAnswers());
    const box = app.page.getByLabel('Include network / mapped drives (may scan slowly)');
    const late = deferred();
    app.bridge.on('list_drives', ({ includeNetwork }) => (includeNetwork ? late.promise : [drive('C')]));
    await box.check();
    await box.uncheck();
    await expect.poll(() => app.page.locator('[data-letter]').count()).toBe(1);
    late.resolve([drive('C'), drive('N', { driveType: 'network' })]);
    await app.settle();
    expect(await app.page.locator('[data-letter]').count()).toBe(1);
    expect(app.bridge.sent('list_drives').map((c) => c.args)).toEqual([
      { includeNetwork: false },
      { includeNetwork: true },
      { includeNetwork: false },
    ]);

    await box.check();
    expect(await app.storage('quillvane-settings')).toBe(
      '{"state":{"includeNetworkDrives":true,"confirmPermanentDelete":true,"showHiddenFiles":true,"sizeMode":"logical"},"version":0}',
    );
    // The next start lists with the box as it was left.
    const next = await app.restart({ ...startAnswers(), list_drives: [drive('C')] });
    expect(next.bridge.sent('list_drives')).toEqual([{ cmd: 'list_drives', args: { includeNetwork: true } }]);
    expect(await next.page.getByLabel('Include network / mapped drives (may scan slowly)').isChecked()).toBe(true);
  });

  it('reads settings stored by an earlier run', async () => {
    const stored = '{"state":{"includeNetworkDrives":true,"sizeMode":"disk"},"version":0}';
    const app = await browser.open(startAnswers(), { storage: { 'quillvane-settings': stored } });
    expect(app.bridge.sent('list_drives')[0]!.args).toEqual({ includeNetwork: true });
    expect(await app.storage('quillvane-settings')).toBe(stored);
  });
});

describe('a drive with a saved scan', () => {
  const hours = 3 * 3600 * 1000 + 60_000;
  const meta = () => ({ savedAt: Date.now() - hours, driveTotal: 1000, driveUsed: 1536, fileCount: 12345, folderCount: 678 });

  it('offers the saved scan with its facts', async () => {
    const app = await browser.open({ ...startAnswers(), get_snapshot_info: meta() });
    await app.page.locator('[data-letter=C]').click();
    const dialog = app.page.getByRole('dialog');
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain('Previous scan of C: found\nSaved 3 hours ago');
    expect(await dialog.innerText()).toContain('Files\n12,345\nFolders\n678\nUsed at scan time\n1.5 KB');
    expect(app.bridge.sent('get_snapshot_info')).toEqual([{ cmd: 'get_snapshot_info', args: { driveLetter: 'C' } }]);
    // Focus is in the dialog, on its first choice.
    expect(await app.page.evaluate(() => document.activeElement?.textContent)).toBe('Load previous scan');
    // Neither a key nor a click beside it closes it.
    await app.page.keyboard.press('Escape');
    await app.page.mouse.click(5, 400);
    expect(await dialog.count()).toBe(1);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await dialog.count()).toBe(0);
    expect(app.bridge.names('load_snapshot', 'scan_drive')).toEqual([]);
  });

  it('loads it, then the saved duplicate report, and shows the result', async () => {
    const { folder, scanResult } = await import('../test-support/records');
    const loading = deferred();
    const app = await browser.open({
      ...startAnswers(),
      get_snapshot_info: meta(),
      load_snapshot: () => loading.promise,
      get_saved_duplicates: null,
    });
    await app.page.locator('[data-letter=D]').click();
    await app.page.getByRole('button', { name: 'Load previous scan' }).click();
    await app.page.getByText('Loading previous scan…').waitFor();
    expect(await app.page.getByRole('dialog').getByRole('button').count()).toBe(0);
    loading.resolve(scanResult(folder('D:/')));
    await app.page.locator('[data-view=result]').waitFor();
    expect(app.bridge.sent('get_snapshot_info', 'load_snapshot', 'get_saved_duplicates', 'scan_drive')).toEqual([
      { cmd: 'get_snapshot_info', args: { driveLetter: 'D' } },
      { cmd: 'load_snapshot', args: { driveLetter: 'D' } },
      { cmd: 'get_saved_duplicates', args: { driveLetter: 'D' } },
    ]);
    expect(await app.page.getByRole('dialog').count()).toBe(0);
  });

  it('scans afresh when the saved scan cannot be loaded, or when asked to', async () => {
    for (const [choice, load] of [
      ['Load previous scan', fail('No saved snapshot for drive C:')],
      ['Scan again', null],
    ] as const) {
      const scan = deferred();
      const app = await browser.open({ ...startAnswers(), get_snapshot_info: meta(), load_snapshot: load, scan_drive: () => scan.promise });
      await app.page.locator('[data-letter=C]').click();
      await app.page.getByRole('button', { name: choice }).click();
      await app.page.getByText('Scanning C:').waitFor();
      expect(app.bridge.names('load_snapshot', 'scan_drive')).toEqual(choice === 'Scan again' ? ['scan_drive'] : ['load_snapshot', 'scan_drive']);
    }
  });
});
