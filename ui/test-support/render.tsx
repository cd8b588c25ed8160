// Renders a component into the test's DOM (happy-dom) and lets tests click
// and read it as a user would.
import { act, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { settle } from './fakeBridge';

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  text(): string;
  button(label: string): HTMLButtonElement;
  click(label: string): Promise<void>;
  unmount(): Promise<void>;
}

// Runs pending replies and the renders they cause.
export const flush = () => act(settle);

export async function render(node: ReactNode): Promise<Rendered> {
  const container = document.createElement('div');
  document.body.append(container);
  const root = createRoot(container);
  await act(async () => root.render(node));
  await flush();
  const button = (label: string) => {
    const found = [...container.querySelectorAll('button')].find((b) => b.textContent?.trim() === label);
    if (!found) throw new Error(`no button "${label}" in: ${container.textContent}`);
    return found;
  };
  return {
    container,
    text: () => container.textContent ?? '',
    button,
    async click(label) {
      await act(async () => button(label).click());
      await flush();
    },
    async unmount() {
      await act(async () => root.unmount());
      container.remove();
    },
  };
}
