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

describe('the page’s motion', () => {
  it('gives every transition 0.15 s with cubic-bezier(0.4, 0, 0.2, 1)', async () => {
    const app = await browser.open(startAnswers());
    const found = await app.page.evaluate(() => {
      const durations = new Set<string>();
      const easings = new Set<string>();
      const seconds = (t: string) => (t.trim().endsWith('ms') ? parseFloat(t) / 1000 : parseFloat(t));
      const easing = (t: string) => t.replace(/\s+/g, '').replace(/(^|[(,])\./g, (_, before: string) => `${before}0.`);
      const visit = (rules: CSSRuleList) => {
        for (const rule of rules) {
          if ('cssRules' in rule) visit((rule as CSSGroupingRule).cssRules);
          if (!(rule instanceof CSSStyleRule)) continue;
          const style = rule.style;
          for (const name of ['transition-duration', '--tw-duration', '--default-transition-duration']) {
            const v = style.getPropertyValue(name).trim();
            if (v && !v.startsWith('var(') && v !== 'initial') v.split(',').forEach((d) => durations.add(String(seconds(d))));
          }
          for (const name of ['transition-timing-function', '--tw-ease', '--default-transition-timing-function']) {
            const v = style.getPropertyValue(name).trim();
            if (v && !v.startsWith('var(') && v !== 'initial') easings.add(easing(v));
          }
        }
      };
      for (const sheet of document.styleSheets) visit(sheet.cssRules);
      return { durations: [...durations], easings: [...easings] };
    });
    expect(found.durations).toEqual(['0.15']);
    expect(found.easings).toEqual(['cubic-bezier(0.4,0,0.2,1)']);
  });
});

