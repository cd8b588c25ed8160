import { describe, expect, it } from 'vitest';
import { drive } from '../test-support/records';
import { startAnswers } from './lib/answers';
import { contentSecurityPolicy, usePageBrowser } from './lib/page';

const browser = usePageBrowser();

describe('the page under its content-security policy', () => {
  it('runs its own script and styles, and no script injected into it', async () => {
    expect(contentSecurityPolicy).toContain("script-src 'self'");
    const app = await browser.open(startAnswers());
    const got = await app.page.evaluate(async () => {
      const violations: string[] = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      const inline = document.createElement('script');
      inline.textContent = 'window.__injected = true';
      document.body.append(inline);
      const handler = document.createElement('div');
      handler.setAttribute('onclick', 'window.__injected = true');
      document.body.append(handler);
      handler.click();
      await new Promise((r) => setTimeout(r, 0));
      const styled = getComputedStyle(document.body).backgroundColor;
      return { injected: (window as { __injected?: boolean }).__injected ?? false, violations, styled };
    });
    expect(got.injected).toBe(false);
    expect(got.violations).toContain('script-src-elem');
    expect(got.styled).toBe('rgb(11, 15, 23)');
    expect(app.errors).toEqual([]);
  });

  it('shows names from the back end as text, never as markup', async () => {
    const name = '<img src=x onerror="window.__injected=true">Data';
    const app = await browser.open({ ...startAnswers(), list_drives: [drive('C', { name, fileSystem: '<b>fs</b>' })] });
    const card = app.page.locator('[data-letter=C]');
    await card.waitFor();
    expect(await card.innerText()).toContain(name);
    expect(await card.innerText()).toContain('<b>fs</b>');
    expect(await card.locator('img, b').count()).toBe(0);
    expect(await app.page.evaluate(() => (window as { __injected?: boolean }).__injected ?? false)).toBe(false);
  });
});
