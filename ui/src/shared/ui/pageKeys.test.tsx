// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { render } from '../../../test-support/render';
import { pageKeyAction, usePageAction, usePageKeys } from './pageKeys';

afterEach(() => document.body.replaceChildren());

// "input type=text" as an element.
function element(spec: string) {
  const [tag, ...attributes] = spec.split(' ');
  const made = document.createElement(tag!);
  for (const a of attributes) made.setAttribute(a.split('=')[0]!, a.split('=')[1] ?? '');
  return made;
}

// A key press sent from an element, with an open dialog or not.
function pressIn(spec: string, key: string, dialog = false) {
  const target = element(spec);
  document.body.replaceChildren(target);
  if (dialog) document.body.append(element('div aria-modal=true'));
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  let action: ReturnType<typeof pageKeyAction> = null;
  window.addEventListener('keydown', (e) => (action = pageKeyAction(e)), { once: true });
  target.dispatchEvent(event);
  return action;
}

describe('the page keys', () => {
  it.each<[string, string, boolean, string | null]>([
    // where the focus is, the key, whether a dialog is open, what happens
    ['button', 'Delete', false, 'delete-selection'],
    ['div tabindex=0', 'Delete', false, 'delete-selection'],
    ['input type=checkbox', 'Delete', false, 'delete-selection'],
    // a text field keeps its keys
    ['input type=text', 'Delete', false, null],
    ['input type=search', 'Delete', false, null],
    ['textarea', 'Delete', false, null],
    ['div contenteditable=true', 'Delete', false, null],
    // an open dialog has the keys
    ['button', 'Delete', true, null],
    // keys that are not the page's
    ['button', 'Backspace', false, null],
    ['button', 'toString', false, null],
  ])('%s, %s (dialog %s): %s', (spec, key, dialog, want) => {
    expect(pressIn(spec, key, dialog)).toBe(want);
  });

  it('goes to the latest drawn view that takes the action, and is prevented only when taken', async () => {
    const took: string[] = [];
    function Taker({ name, takes }: { name: string; takes: boolean }) {
      usePageAction('delete-selection', () => {
        took.push(name);
        return takes;
      });
      return null;
    }
    function Keys() {
      usePageKeys();
      return null;
    }
    const press = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', cancelable: true }));
    const keys = await render(<Keys />);
    expect(press()).toBe(true);
    const first = await render(<Taker name="first" takes={false} />);
    const second = await render(<Taker name="second" takes />);
    expect(press()).toBe(false);
    await second.unmount();
    expect(press()).toBe(true);
    await first.unmount();
    press();
    expect(took).toEqual(['second', 'first']);
    await keys.unmount();
  });
});
