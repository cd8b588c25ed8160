// @vitest-environment happy-dom
import { act, Component, type ComponentType, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
// For its act() environment.
import '../../../test-support/render';
import { lazyView } from './lazyView';

class Boundary extends Component<{ resetKey: string; children: ReactNode }, { error: string | null; key: string }> {
  state = { error: null, key: this.props.resetKey };
  static getDerivedStateFromError(error: unknown) {
    return { error: String(error) };
  }
  static getDerivedStateFromProps(props: { resetKey: string }, state: { key: string }) {
    return props.resetKey === state.key ? null : { error: null, key: props.resetKey };
  }
  render() {
    return this.state.error ?? this.props.children;
  }
}

function Named({ name }: { name: string }) {
  return <p>view {name}</p>;
}

// A load the test settles by hand.
function manualLoad() {
  const calls: { ok(view: ComponentType<{ name: string }>): void; fail(error: unknown): void }[] = [];
  const load = () =>
    new Promise<ComponentType<{ name: string }>>((ok, fail) => {
      calls.push({ ok, fail });
    });
  return { load, calls };
}

// Renders into a detached element.
async function mount(node: ReactNode) {
  const container = document.createElement('div');
  const root = createRoot(container);
  await act(async () => root.render(node));
  return { container, root };
}

afterEach(() => vi.restoreAllMocks());

describe('a view loaded apart from the start', () => {
  it('holds its place with the fallback until its code is in, then draws with its props', async () => {
    const { load, calls } = manualLoad();
    const lazy = lazyView(load, <i>room</i>);
    const { container, root } = await mount(<lazy.View name="a" />);
    expect(container.innerHTML).toBe('<i>room</i>');
    expect(calls).toHaveLength(1);
    await act(async () => calls[0]!.ok(Named));
    expect(container.textContent).toBe('view a');
    expect(lazy.ready()).toBe(true);
    await act(async () => root.unmount());
  });

  it('draws in its first rendering once preloaded, and loads only once', async () => {
    const load = vi.fn(() => Promise.resolve(Named));
    const lazy = lazyView(load, <i>room</i>);
    await Promise.all([lazy.preload(), lazy.preload()]);
    const seen: string[] = [];
    function Probe() {
      return <lazy.View name="b" />;
    }
    const container = document.createElement('div');
    const root = createRoot(container);
    const observer = new MutationObserver(() => seen.push(container.innerHTML));
    observer.observe(container, { childList: true, subtree: true, characterData: true });
    await act(async () => root.render(<Probe />));
    await act(async () => undefined);
    observer.disconnect();
    expect(seen.every((html) => !html.includes('room'))).toBe(true);
    expect(container.textContent).toBe('view b');
    expect(load).toHaveBeenCalledTimes(1);
    await act(async () => root.unmount());
  });

  it('hands a failed load to the error boundary, and a later showing asks again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { load, calls } = manualLoad();
    const lazy = lazyView(load);
    const shown = (key: string) => (
      <Boundary resetKey={key}>
        <lazy.View name={key} />
      </Boundary>
    );
    const { container, root } = await mount(shown('one'));
    await act(async () => calls[0]!.fail(new Error('chunk missing')));
    expect(container.textContent).toContain('chunk missing');
    await act(async () => root.render(shown('two')));
    expect(calls).toHaveLength(2);
    await act(async () => calls[1]!.ok(Named));
    expect(container.textContent).toBe('view two');
    await act(async () => root.unmount());
  });
});
