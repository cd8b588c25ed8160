// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from '../../../test-support/render';
import { HideItemMenu } from './HideItemMenu';

const panel = () => document.querySelector<HTMLElement>('[data-part=hide-menu]');

afterEach(() => {
  document.body.replaceChildren();
});

describe('the hide menu', () => {
  it.each([
    [100, 200, '100px', '200px'],
    // Near the right and bottom edges it keeps 190 px and 48 px inside.
    [window.innerWidth - 20, window.innerHeight - 5, `${window.innerWidth - 190}px`, `${window.innerHeight - 48}px`],
  ])('opened at %d, %d sits at %s, %s', async (x, y, left, top) => {
    const view = await render(<HideItemMenu x={x} y={y} name="a.jpg" onHide={() => undefined} onClose={() => undefined} />);
    expect([panel()!.style.left, panel()!.style.top]).toEqual([left, top]);
    await view.unmount();
  });

  it('names its item, acts and then closes', async () => {
    const order: string[] = [];
    const view = await render(<HideItemMenu x={1} y={1} name="" onHide={() => order.push('hide')} onClose={() => order.push('close')} />);
    expect(panel()!.textContent).toBe('Hide');
    await act(async () => panel()!.querySelector('button')!.click());
    expect(order).toEqual(['hide', 'close']);
    await view.unmount();
  });

  it.each<[string, () => void]>([
    ['a press outside', () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))],
    ['a scroll anywhere', () => document.body.dispatchEvent(new Event('scroll'))],
    ['the Escape key', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
  ])('closes on %s, not on a press inside', async (_, act2) => {
    const onClose = vi.fn();
    const view = await render(<HideItemMenu x={1} y={1} name="b" onHide={() => undefined} onClose={onClose} />);
    expect(panel()!.textContent).toBe('Hide “b”');
    panel()!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(onClose).not.toHaveBeenCalled();
    act2();
    expect(onClose).toHaveBeenCalledTimes(1);
    await view.unmount();
  });
});
