// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../../test-support/fakeBridge';
import { flush, render } from '../../../test-support/render';
import { ViewErrorBoundary } from './ViewErrorBoundary';

let bridge: FakeBridge;
let broken = true;

function Tab({ name }: { name: string }) {
  if (broken) throw new Error(`${name} broke`);
  return <p>{name} works</p>;
}

beforeEach(() => {
  bridge = installFakeBridge({ log_frontend: null });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  broken = true;
});
afterEach(() => vi.restoreAllMocks());

describe('a view that fails to build', () => {
  it('shows the error in its place, logs it, and builds again on request or with a new key', async () => {
    const view = await render(
      <div>
        <span>outside</span>
        <ViewErrorBoundary resetKey="a">
          <Tab name="a" />
        </ViewErrorBoundary>
      </div>,
    );
    expect(view.text()).toContain('outside');
    expect(view.text()).toContain('This view hit an error and couldn’t render.');
    expect(view.text()).toContain('a broke');
    expect(console.error).toHaveBeenCalledWith('View crashed:', expect.any(Error));
    expect(String(bridge.script.sent('log_frontend')[0]?.args.message)).toMatch(/^ErrorBoundary caught: Error: a broke\n/);

    broken = false;
    await view.click('Try again');
    expect(view.text()).toContain('a works');
    await view.unmount();
  });

  it('a change of its key clears the error', async () => {
    const { createRoot } = await import('react-dom/client');
    const container = document.createElement('div');
    const root = createRoot(container);
    const show = (key: string) =>
      act(async () =>
        root.render(
          <ViewErrorBoundary resetKey={key}>
            <Tab name={key} />
          </ViewErrorBoundary>,
        ),
      );
    await show('one');
    expect(container.textContent).toContain('one broke');
    broken = false;
    await show('two');
    await flush();
    expect(container.textContent).toContain('two works');
    await act(async () => root.unmount());
  });
});
