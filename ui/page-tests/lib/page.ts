// The built page in headless Chromium, its bridge replaced by the scripted
// stand-in (test-support/standin.ts). Each opened page gets an origin of its
// own, so its local storage starts empty and survives its restarts. Files are
// served with the shell's content-security policy.
//
//   const browser = usePageBrowser();            // once per test file
//   const app = await browser.open({ list_drives: [drive('C')] });
//   await app.page.getByText('C:').click();
//   expect(app.bridge.sent('scan_drive')).toEqual([...]);
//   await app.bridge.emit('scan-progress', {...});
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { BridgeScript, installStandIn, type Answer } from '../../test-support/standin';

const here = new URL('.', import.meta.url).pathname;
export const distDir = resolve(process.env.QUILLVANE_UI_DIST ?? join(here, '../../../build/dev/ui-dist'));
const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

// The policy the shell sends, read from where the shell defines it.
export const contentSecurityPolicy = (() => {
  const header = readFileSync(join(here, '../../../src/shell/config.hpp'), 'utf8');
  const literal = /kContentSecurityPolicy\s*=\s*((?:"[^"]*"\s*)+);/.exec(header);
  if (!literal) throw new Error('no content-security policy in src/shell/config.hpp');
  return [...literal[1]!.matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
})();

const types: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
};

// The shell's lookup: the path, then with ".html", "/index.html", then the start page.
function serve(path: string): { body: Buffer; type: string } {
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, '/index.html']) {
    const file = join(distDir, candidate);
    if (file.startsWith(distDir) && statSync(file, { throwIfNoEntry: false })?.isFile())
      return { body: readFileSync(file), type: types[extname(file)] ?? 'application/octet-stream' };
  }
  throw new Error(`no start page in ${distDir}`);
}

export interface PageBridge extends BridgeScript {
  emit(event: string, payload: unknown): Promise<number>;
  requestClose(): Promise<boolean>;
  closed(): Promise<boolean>;
  send(channel: string, message: unknown): Promise<boolean>;
}

export interface OpenPage {
  page: Page;
  bridge: PageBridge;
  origin: string;
  // Uncaught errors of the page.
  errors: string[];
  // The same origin (and so the same local storage) with a fresh page and script.
  restart(answers?: Record<string, Answer>): Promise<OpenPage>;
  storage(key: string): Promise<string | null>;
  // Lets the page handle every answer sent so far and draw.
  settle(): Promise<void>;
}

export interface OpenOptions {
  // Local storage as it was left by an earlier run.
  storage?: Record<string, string>;
  // Wait for this text before handing the page over (default: the drive picker's heading).
  waitFor?: string | null;
}

let origins = 0;

export function usePageBrowser() {
  let context: BrowserContext;
  let profile: string;

  beforeAll(async () => {
    if (!existsSync(join(distDir, 'index.html'))) throw new Error(`the page is not built in ${distDir}`);
    profile = mkdtempSync(join(process.env.TMPDIR ?? tmpdir(), 'qv-page-'));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      locale: 'en-US',
      timezoneId: 'UTC',
      viewport: { width: 1280, height: 820 },
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
  });

  afterAll(async () => {
    await context?.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  async function openAt(origin: string, answers: Record<string, Answer>, options: OpenOptions): Promise<OpenPage> {
    const script = new BridgeScript(answers);
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.route(`${origin}/**`, (route) => {
      const { body, type } = serve(new URL(route.request().url()).pathname);
      return route.fulfill({ status: 200, body, headers: { 'Content-Type': type, 'Content-Security-Policy': contentSecurityPolicy } });
    });
    if (options.storage) {
      await page.goto(`${origin}/seed`);
      await page.evaluate((items) => {
        for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      }, options.storage);
    }
    await page.exposeBinding('__qvStandInCall', (_source, request: string) => script.handle(request));
    await page.addInitScript({
      content: `(${installStandIn.toString()})(window, (request) => window.__qvStandInCall(request));`,
    });
    const bridge = Object.assign(script, {
      emit: (event: string, payload: unknown) =>
        page.evaluate(([e, p]) => window.__qvStandIn!.emit(e, p), [event, payload] as const),
      requestClose: () => page.evaluate(() => window.__qvStandIn!.requestClose()),
      closed: () => page.evaluate(() => window.__qvStandIn!.closed),
      send: (channel: string, message: unknown) =>
        page.evaluate(([c, m]) => window.__qvStandIn!.send(c, m), [channel, message] as const),
    }) as PageBridge;
    await page.goto(`${origin}/index.html`);
    const waitFor = options.waitFor === undefined ? 'Choose a drive to scan' : options.waitFor;
    if (waitFor) await page.getByText(waitFor).first().waitFor();
    const opened: OpenPage = {
      page,
      bridge,
      origin,
      errors,
      async restart(next = answers) {
        await page.close();
        return openAt(origin, next, { waitFor });
      },
      storage: (key) => page.evaluate((k) => localStorage.getItem(k), key),
      settle: () =>
        page.evaluate(
          () => new Promise<void>((done) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => done())))),
        ),
    };
    return opened;
  }

  return {
    open(answers: Record<string, Answer> = {}, options: OpenOptions = {}) {
      origins += 1;
      return openAt(`http://page-${process.pid}-${origins}.quillvane.test`, answers, options);
    },
  };
}
