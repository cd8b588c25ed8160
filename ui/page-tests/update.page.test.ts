import { describe, expect, it } from 'vitest';
import { deferred, fail, type Answer, type Deferred } from '../test-support/standin';
import { startAnswers } from './lib/answers';
import { usePageBrowser, type OpenPage } from './lib/page';

const browser = usePageBrowser();

const update = (over = {}) => ({
  rid: 42,
  currentVersion: '0.1.16',
  version: '0.2.0',
  date: '2026-01-02T03:04:05Z',
  body: '  Faster scans.\nFewer   surprises.\n\n',
  rawJson: {},
  ...over,
});

const prompt = (app: OpenPage) => app.page.locator('[data-view=update-prompt]');
// Its text, a line per block, without the blank lines paragraphs get.
const promptText = async (app: OpenPage) => (await prompt(app).innerText()).replace(/\n+/g, '\n');
const logged = (app: OpenPage) => app.bridge.sent('log_frontend').map((c) => c.args.message);

async function openWithUpdate(answers: Record<string, Answer> = {}) {
  const app = await browser.open({ ...startAnswers(), 'plugin:updater|check': update(), ...answers });
  await prompt(app).waitFor();
  return app;
}

// Holds the install call open and hands over its progress channel.
function installCall(app: OpenPage) {
  const calls: { channel: string; reply: Deferred }[] = [];
  app.bridge.on('plugin:updater|download_and_install', (args) => {
    const reply = deferred();
    calls.push({ channel: String(args.onEvent), reply });
    return reply.promise;
  });
  return calls;
}

const percent = (app: OpenPage) => app.page.locator('[data-part=percent]').innerText();

const started = (contentLength?: number) => ({ event: 'Started', data: contentLength === undefined ? {} : { contentLength } });
const chunk = (chunkLength: number) => ({ event: 'Progress', data: { chunkLength } });
const finished = { event: 'Finished' };

// Sends each message and waits for the figure it should show.
async function feed(app: OpenPage, channel: string, steps: [unknown, string][]) {
  for (const [message, shown] of steps) {
    expect(await app.bridge.send(channel, message)).toBe(true);
    await expect.poll(() => percent(app)).toBe(shown);
  }
}

describe('the update prompt', () => {
  it('shows nothing and logs nothing when there is no update', async () => {
    const app = await browser.open(startAnswers());
    await app.settle();
    expect(app.bridge.sent('plugin:updater|check')).toEqual([{ cmd: 'plugin:updater|check', args: {} }]);
    expect(await prompt(app).count()).toBe(0);
    expect(logged(app)).toEqual([]);
  });

  it('a failed check is only logged', async () => {
    const app = await browser.open({ ...startAnswers(), 'plugin:updater|check': fail('no network') });
    await expect.poll(() => logged(app)).toEqual(['updater check failed: no network']);
    expect(await prompt(app).count()).toBe(0);
  });

  it('offers the version with its notes, or without what is missing', async () => {
    const app = await openWithUpdate();
    expect(await promptText(app)).toBe(
      [
        'Update available',
        "Quillvane 0.2.0 is available. You're running 0.1.16.",
        'Faster scans.\nFewer surprises.',
        'The update downloads and installs itself, then Quillvane restarts. This usually takes a few seconds.',
        'Remind me next time\nUpdate now',
      ].join('\n'),
    );
    // The notes keep their lines and scroll inside their box.
    const long = await openWithUpdate({
      'plugin:updater|check': update({ body: Array.from({ length: 40 }, (_, i) => `line ${i}`).join('\n') }),
    });
    const box = long.page.locator('[data-part=notes]');
    const [client, scroll] = await box.evaluate((b) => [b.clientHeight, b.scrollHeight]);
    expect(client).toBeLessThanOrEqual(160);
    expect(scroll).toBeGreaterThan(client!);
    expect((await box.innerText()).split('\n')).toHaveLength(40);

    for (const over of [{ body: ' \n \n' }, { body: null, currentVersion: null }]) {
      const bare = await openWithUpdate({ 'plugin:updater|check': update(over) });
      expect(await bare.page.locator('[data-part=notes]').count()).toBe(0);
      const first = (await promptText(bare)).split('\n')[1];
      expect(first).toBe(over.currentVersion === null ? 'Quillvane 0.2.0 is available.' : "Quillvane 0.2.0 is available. You're running 0.1.16.");
    }
  });

  it('is put off by its button, an overlay click or Escape, and does not come back in this run', async () => {
    for (const leave of ['button', 'overlay', 'escape'] as const) {
      const app = await openWithUpdate();
      if (leave === 'button') await app.page.getByRole('button', { name: 'Remind me next time' }).click();
      if (leave === 'overlay') await app.page.mouse.click(5, 5);
      if (leave === 'escape') await app.page.keyboard.press('Escape');
      await expect.poll(() => prompt(app).count()).toBe(0);
      await app.settle();
      expect(app.bridge.names('plugin:updater|check', 'plugin:updater|download_and_install')).toEqual(['plugin:updater|check']);
    }
    // A click inside the panel keeps it.
    const app = await openWithUpdate();
    await prompt(app).click({ position: { x: 10, y: 10 } });
    expect(await prompt(app).count()).toBe(1);
  });

  it('downloads with progress by size, cannot be left meanwhile, then restarts', async () => {
    const app = await openWithUpdate({ 'plugin:process|restart': null });
    const calls = installCall(app);
    await app.page.getByRole('button', { name: 'Update now' }).click();
    await expect.poll(() => calls.length).toBe(1);
    expect(app.bridge.sent('plugin:updater|download_and_install')).toEqual([
      { cmd: 'plugin:updater|download_and_install', args: { rid: 42, onEvent: calls[0]!.channel } },
    ]);
    expect(await promptText(app)).toBe('Update available\nDownloading Quillvane 0.2.0…\n0%');
    expect(await prompt(app).getByRole('button').count()).toBe(0);

    await feed(app, calls[0]!.channel, [
      [started(1000), '0%'],
      [chunk(333), '33%'],
      [chunk(333), '67%'],
      [chunk(334), '100%'],
      [finished, '100%'],
    ]);
    expect(await app.page.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('100');

    // Neither Escape nor the overlay leaves it.
    await app.page.keyboard.press('Escape');
    await app.page.mouse.click(5, 5);
    expect(await prompt(app).count()).toBe(1);

    calls[0]!.reply.resolve(null);
    await expect.poll(() => app.bridge.names('plugin:process|restart')).toEqual(['plugin:process|restart']);
    expect(await promptText(app)).toBe('Update available\nUpdate installed, restarting Quillvane…');
    await app.page.keyboard.press('Escape');
    expect(await prompt(app).getAttribute('data-phase')).toBe('ready');
  });

  it('stays at 0 % while the size is unknown, and rounds halves up', async () => {
    const app = await openWithUpdate();
    const calls = installCall(app);
    await app.page.getByRole('button', { name: 'Update now' }).click();
    await expect.poll(() => calls.length).toBe(1);
    await feed(app, calls[0]!.channel, [
      [started(), '0%'],
      [chunk(400), '0%'],
      [chunk(400), '0%'],
      [finished, '100%'],
    ]);

    // A second attempt counts afresh: 1 byte of 8 is 12.5 %.
    calls[0]!.reply.reject('connection reset');
    await app.page.getByRole('button', { name: 'Try again' }).click();
    await expect.poll(() => calls.length).toBe(2);
    expect(await percent(app)).toBe('0%');
    await feed(app, calls[1]!.channel, [
      [started(8), '0%'],
      [chunk(1), '13%'],
    ]);
  });

  it('shows a failure with the updater’s text, logs it, and tries again with a clean slate', async () => {
    const restart = deferred();
    const app = await openWithUpdate({ 'plugin:process|restart': () => restart.promise });
    const calls = installCall(app);
    await app.page.getByRole('button', { name: 'Update now' }).click();
    await expect.poll(() => calls.length).toBe(1);
    await feed(app, calls[0]!.channel, [
      [started(10), '0%'],
      [chunk(5), '50%'],
    ]);
    calls[0]!.reply.reject('signature verification failed');
    await expect.poll(() => prompt(app).getAttribute('data-phase')).toBe('error');
    expect(await promptText(app)).toBe(
      [
        'Update failed',
        "Quillvane couldn't install the update. You can try again, or carry on and update later.",
        'signature verification failed',
        'Remind me next time\nTry again',
      ].join('\n'),
    );
    expect(logged(app)).toEqual(['updater install failed: signature verification failed']);
    // The old channel is no longer listened to.
    expect(await app.bridge.send(calls[0]!.channel, finished)).toBe(false);

    await app.page.getByRole('button', { name: 'Try again' }).click();
    await expect.poll(() => calls.length).toBe(2);
    expect(calls[1]!.channel).not.toBe(calls[0]!.channel);
    expect(await promptText(app)).toBe('Update available\nDownloading Quillvane 0.2.0…\n0%');

    // A restart that fails is a failure too.
    calls[1]!.reply.resolve(null);
    await expect.poll(() => prompt(app).getAttribute('data-phase')).toBe('ready');
    restart.reject('could not restart');
    await expect.poll(() => prompt(app).getAttribute('data-phase')).toBe('error');
    expect(await prompt(app).getByRole('alert').innerText()).toBe('could not restart');
    // Put off after a failure, it is gone for this run.
    await app.page.keyboard.press('Escape');
    await expect.poll(() => prompt(app).count()).toBe(0);
  });
});
