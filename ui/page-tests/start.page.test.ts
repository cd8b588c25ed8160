import { describe, expect, it } from 'vitest';
import { deferred } from '../test-support/standin';
import { startAnswers } from './lib/answers';
import { usePageBrowser } from './lib/page';

const browser = usePageBrowser();

describe('the start', () => {
  it('shows the splash until is_portable answers, then the picker, the title and Ready', async () => {
    const portable = deferred();
    const app = await browser.open({ ...startAnswers(), is_portable: () => portable.promise }, { waitFor: 'Starting Quillvane…' });
    expect(await app.page.locator('[data-view=drive-picker]').count()).toBe(0);
    portable.resolve(false);
    await app.page.getByText('Choose a drive to scan').waitFor();
    expect(app.bridge.sent('is_portable', 'list_drives')).toEqual([
      { cmd: 'is_portable', args: {} },
      { cmd: 'list_drives', args: { includeNetwork: false } },
    ]);
    expect(app.bridge.sent('plugin:window|set_title')).toEqual([
      { cmd: 'plugin:window|set_title', args: { label: 'main', value: 'Quillvane 0.1.16' } },
    ]);
    const status = app.page.locator('[data-view=status-bar]');
    await expect.poll(() => status.innerText()).toBe('Ready\nv0.1.16');
    expect(await status.getByText('v0.1.16').getAttribute('title')).toBe('Quillvane version 0.1.16');
    expect(app.errors).toEqual([]);
  });

  it('goes on when is_portable and the version fail', async () => {
    const app = await browser.open({ ...startAnswers(), is_portable: () => Promise.reject('x'), 'plugin:app|version': () => { throw 'no'; } });
    expect(app.bridge.sent('plugin:window|set_title')).toEqual([]);
    expect(await app.page.locator('[data-view=status-bar]').innerText()).toBe('Ready');
  });
});
