import { describe, expect, it } from 'vitest';
import { startAnswers } from './lib/answers';
import { usePageBrowser } from './lib/page';

const browser = usePageBrowser();

describe('the page root', () => {
  it('lets the window close at once when no drive was changed', async () => {
    const app = await browser.open(startAnswers());
    await expect.poll(() => app.page.evaluate(() => window.__qvStandIn!.listenerCount('shell://close-requested'))).toBe(1);
    await app.bridge.requestClose();
    await expect.poll(() => app.bridge.closed()).toBe(true);
    expect(app.bridge.sent('plugin:window|destroy')).toEqual([{ cmd: 'plugin:window|destroy', args: { label: 'main' } }]);
    expect(await app.page.getByText('Save changes before closing?').count()).toBe(0);
  });

  it('sends uncaught errors and unhandled rejections to the application log', async () => {
    const app = await browser.open(startAnswers());
    await app.page.evaluate(() => {
      setTimeout(() => {
        throw new Error('boom');
      });
      void Promise.reject('lost');
    });
    await expect.poll(() => app.bridge.sent('log_frontend').length).toBe(2);
    const messages = app.bridge.sent('log_frontend').map((c) => String(c.args.message));
    expect(messages).toContainEqual(expect.stringMatching(/^window\.error: Uncaught Error: boom(?: @ [^\n]*)?\nError: boom\n/));
    expect(messages).toContain('unhandledrejection: lost');
  });
});
