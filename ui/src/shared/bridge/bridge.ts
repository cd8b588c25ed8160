// The one door to the shell: the object the shell puts into the page before
// any of the page's own scripts run. Nothing else in the page touches it.
// docs/bridge.md describes what travels through it.

interface ChannelObject {
  id: number;
  onmessage: (message: unknown) => void;
}

interface Internals {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  invokeJson(cmd: string, argsJson: string | readonly JsonPiece[]): Promise<unknown>;
  transformCallback(callback: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  Channel: new (onmessage?: (message: unknown) => void) => ChannelObject;
}

declare global {
  interface Window {
    __QUILLVANE_INTERNALS__?: Internals;
  }
}

const missing = 'The page is not running inside Quillvane';

function internals(): Internals | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUILLVANE_INTERNALS__;
}

// Calls the shell with exactly one argument object; the promise is the
// shell's, unchanged: the reply as parsed JSON, or the error.
export function invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  const bridge = internals();
  if (!bridge) return Promise.reject(missing);
  return bridge.invoke(cmd, args) as Promise<T>;
}

// A piece of JSON text: a text, or UTF-8 bytes.
export type JsonPiece = string | Uint8Array;

// The same with the argument object as its JSON text, or that text in
// pieces, for a caller that keeps the text of a large argument instead of
// building it anew: the pieces go to the shell as they are.
export function invokeJson<T>(cmd: string, argsJson: string | readonly JsonPiece[]): Promise<T> {
  const bridge = internals();
  if (!bridge) return Promise.reject(missing);
  return bridge.invokeJson(cmd, argsJson) as Promise<T>;
}

export interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventTarget = { kind: 'Any' } | { kind: 'Window'; label: string };

// Registers the handler and resolves to its release once the shell has
// confirmed the listener. The release drops the page's callback at once and
// tells the shell; its failure is of no interest to anyone.
export async function listen<T>(
  event: string,
  target: EventTarget,
  handler: (message: EventMessage<T>) => void,
): Promise<() => void> {
  const bridge = internals();
  if (!bridge) throw missing;
  const callback = bridge.transformCallback((message) => handler(message as EventMessage<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target, handler: callback });
  } catch (e) {
    bridge.unregisterCallback(callback);
    throw e;
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    bridge.unregisterCallback(callback);
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}

export interface Channel {
  // Passed as a command argument; the shell sees its callback number.
  readonly value: unknown;
  close(): void;
}

// A channel for a command that reports as it goes (the updater's download).
export function channel<T>(onmessage: (message: T) => void): Channel {
  const bridge = internals();
  if (!bridge) throw missing;
  const ch = new bridge.Channel((m) => onmessage(m as T));
  return {
    value: ch,
    close: () => bridge.unregisterCallback(ch.id),
  };
}
