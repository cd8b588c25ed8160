// @vitest-environment happy-dom
import { act, useRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from '../../../test-support/render';
import { useMenu, type MenuClose } from './useMenu';

function Menu({ onClose, open = true }: { onClose(how: MenuClose): void; open?: boolean }) {
  const panel = useRef<HTMLDivElement>(null);
  const opener = useRef<HTMLButtonElement>(null);
  const onKeyDown = useMenu(panel, onClose, { open, inside: [opener] });
  return (
    <div>
      <button ref={opener} type="button">opener</button>
      <div ref={panel} role="menu" onKeyDown={onKeyDown}>
        {['a', 'b', 'c'].map((n) => (
          <button key={n} type="button" role="menuitem">
            {n}
          </button>
        ))}
      </div>
    </div>
  );
}

const press = (target: EventTarget) => target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
const key = (target: EventTarget, k: string) => target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
const entry = (n: string) => [...document.querySelectorAll<HTMLElement>('[role=menuitem]')].find((b) => b.textContent === n)!;

afterEach(() => {
  document.body.replaceChildren();
});

describe('a menu', () => {
  it('closes on a press outside and on Escape, not on a press inside it or on its opener', async () => {
    const onClose = vi.fn();
    const view = await render(<Menu onClose={onClose} />);
    press(entry('a'));
    press(view.button('opener'));
    expect(onClose).not.toHaveBeenCalled();
    press(document.body);
    key(window, 'Escape');
    expect(onClose.mock.calls).toEqual([['press'], ['escape']]);
    await view.unmount();
  });

  it('listens only while open', async () => {
    const onClose = vi.fn();
    const view = await render(<Menu onClose={onClose} open={false} />);
    press(document.body);
    key(window, 'Escape');
    expect(onClose).not.toHaveBeenCalled();
    await view.unmount();
  });

  it('moves between its entries with Up and Down, wrapping at the ends', async () => {
    const view = await render(<Menu onClose={() => undefined} />);
    const seen: string[] = [];
    await act(async () => {
      entry('c').focus();
      for (const k of ['ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowUp', 'ArrowUp']) {
        key(document.activeElement!, k);
        seen.push(document.activeElement!.textContent!);
      }
    });
    expect(seen).toEqual(['a', 'b', 'a', 'c', 'b']);
    await view.unmount();
  });
});
