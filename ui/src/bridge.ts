// The page's way to the back end: the shell injects `__QUILLVANE_INTERNALS__`
// before any page script runs. Every reply comes back through a promise;
// failures of the program's own commands are plain texts.

interface Internals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(callback: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __QUILLVANE_INTERNALS__?: Internals;
  }
}

function internals(): Internals {
  const found = window.__QUILLVANE_INTERNALS__;
  if (!found) throw new Error('The page is not running inside Quillvane');
  return found;
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return internals().invoke(cmd, args) as Promise<T>;
}

export interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

// Resolves to the release function once the shell has confirmed the listener.
export async function listen<T>(event: string, handler: (message: EventMessage<T>) => void): Promise<() => void> {
  const bridge = internals();
  const callback = bridge.transformCallback((message) => handler(message as EventMessage<T>));
  const eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
  return () => {
    bridge.unregisterCallback(callback);
    void invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}
