// A scripted stand-in for the shell's bridge, for tests of the page. The
// page side (installStandIn) has the shape of the real bridge object; every
// call goes out as the JSON text the real bridge would send, and the test's
// BridgeScript answers it and keeps a record of every call in order.
// installStandIn is self-contained so that it can be shipped into a browser
// page as text.

export interface StandInPage {
  // Delivers an event to the page's listeners of that name; the number of
  // listeners reached.
  emit(event: string, payload: unknown): number;
  // The window's close button: the page's listener decides, or the window
  // closes at once when nobody listens.
  requestClose(): boolean;
  // Sends a message on a channel the page passed as an argument (its
  // "__CHANNEL__:{id}" text); whether the page still listened on it.
  send(channel: string, message: unknown): boolean;
  closed: boolean;
  listenerCount(event?: string): number;
}

declare global {
  interface Window {
    __qvStandIn?: StandInPage;
  }
}

/* eslint-disable @typescript-eslint/no-explicit-any */
export function installStandIn(win: any, respond: (request: string) => Promise<string>): void {
  const callbacks = new Map<number, { fn: (m: unknown) => void; once: boolean }>();
  let nextCallback = 1;
  const listeners: { id: number; event: string; target: any; handler: number }[] = [];
  let nextListener = 1;

  const transformCallback = (fn: (m: unknown) => void, once?: boolean) => {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  };
  const unregisterCallback = (id: number) => {
    callbacks.delete(id);
  };
  const run = (id: number, message: unknown) => {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.fn(message);
    } catch (e) {
      setTimeout(() => {
        throw e;
      });
    }
  };
  function Channel(this: any, onmessage?: (m: unknown) => void) {
    this.onmessage = typeof onmessage === 'function' ? onmessage : () => undefined;
    this.id = transformCallback((m) => this.onmessage(m));
  }
  Channel.prototype.toJSON = function (this: any) {
    return `__CHANNEL__:${this.id}`;
  };

  const page: StandInPage = {
    closed: false,
    emit(event, payload) {
      const to = listeners.filter((l) => l.event === event);
      for (const l of to) run(l.handler, { event, id: l.id, payload: JSON.parse(JSON.stringify(payload)) });
      return to.length;
    },
    requestClose() {
      if (page.emit('shell://close-requested', null) > 0) return false;
      page.closed = true;
      return true;
    },
    send(channel, message) {
      const id = Number(/^__CHANNEL__:(\d+)$/.exec(channel)?.[1]);
      if (!callbacks.has(id)) return false;
      run(id, JSON.parse(JSON.stringify(message)));
      return true;
    },
    listenerCount(event) {
      return listeners.filter((l) => event === undefined || l.event === event).length;
    },
  };

  // The event plumbing and the window's destruction behave as the shell's
  // own unless the script answers them itself.
  const builtIn = (cmd: string, args: any): unknown => {
    if (cmd === 'plugin:event|listen') {
      const id = nextListener++;
      listeners.push({ id, event: args.event, target: args.target, handler: args.handler });
      return id;
    }
    if (cmd === 'plugin:event|unlisten') {
      const at = listeners.findIndex((l) => l.id === args.eventId && l.event === args.event);
      if (at >= 0) listeners.splice(at, 1);
      return null;
    }
    if (cmd === 'plugin:window|destroy') {
      page.closed = true;
      return null;
    }
    throw `command ${cmd} not found`;
  };

  const utf8 = new TextDecoder();
  const post = async (cmd: string, text: string) => {
    const answer = JSON.parse(await respond(text));
    if ('builtIn' in answer) return builtIn(cmd, JSON.parse(text).args);
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const invoke = async (cmd: unknown, args?: unknown) => {
    if (typeof cmd !== 'string') throw 'The command name must be a text';
    return post(cmd, JSON.stringify({ cmd, args: args === undefined ? {} : args }));
  };
  const invokeJson = async (cmd: unknown, argsJson: unknown) => {
    if (typeof cmd !== 'string') throw 'The command name must be a text';
    const pieces: unknown[] = typeof argsJson === 'string' ? [argsJson] : (argsJson as unknown[]);
    if (!Array.isArray(pieces) || !pieces.every((p) => typeof p === 'string' || p instanceof Uint8Array))
      throw 'The arguments must be a JSON text';
    const text = pieces.map((p) => (typeof p === 'string' ? p : utf8.decode(p))).join('');
    return post(cmd, `{"cmd":${JSON.stringify(cmd)},"args":${text}}`);
  };

  Object.defineProperty(win, '__QUILLVANE_INTERNALS__', {
    value: Object.freeze({ invoke, invokeJson, transformCallback, unregisterCallback, Channel }),
    configurable: true,
  });
  win.__qvStandIn = page;
}
/* eslint-enable @typescript-eslint/no-explicit-any */

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

// A failure as the back end sends it: a plain text.
export class Failure {
  constructor(readonly error: unknown) {}
}
export const fail = (error: unknown) => new Failure(error);

// Leaves the call to the stand-in's own event plumbing or window, as the
// shell would answer it, e.g. after a delay: on('plugin:event|listen', async () => { await gate; return shellAnswer; }).
export const shellAnswer = Symbol('shell answer');

export type AnswerFn = (args: Record<string, unknown>) => unknown;
export type Answer = AnswerFn | Failure | typeof shellAnswer | string | number | boolean | null | object;

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, no) => {
    resolve = ok;
    reject = no;
  });
  return { promise, resolve, reject };
}

const shellCommands = new Set(['plugin:event|listen', 'plugin:event|unlisten', 'plugin:window|destroy']);

// The test's side: the answers by command, and the record of every call.
// An answer is a value, a Failure, or a function of the arguments returning
// either (or a promise of either); a function that throws answers its
// throw as the failure. Commands without an answer fail as unknown ones do.
export class BridgeScript {
  readonly calls: Call[] = [];
  private readonly answers = new Map<string, Answer>();

  constructor(answers: Record<string, Answer> = {}) {
    for (const [cmd, answer] of Object.entries(answers)) this.answers.set(cmd, answer);
  }

  on(cmd: string, answer: Answer): this {
    this.answers.set(cmd, answer);
    return this;
  }

  // The calls of the given commands (all when none given), in order.
  sent(...commands: string[]): Call[] {
    return commands.length === 0 ? this.calls : this.calls.filter((c) => commands.includes(c.cmd));
  }

  names(...commands: string[]): string[] {
    return this.sent(...commands).map((c) => c.cmd);
  }

  async handle(request: string): Promise<string> {
    const call = JSON.parse(request) as Call;
    this.calls.push(call);
    if (!this.answers.has(call.cmd)) {
      if (shellCommands.has(call.cmd)) return JSON.stringify({ builtIn: true });
      return JSON.stringify({ ok: false, error: `command ${call.cmd} not found` });
    }
    try {
      let answer = this.answers.get(call.cmd);
      if (typeof answer === 'function') answer = await answer(call.args);
      if (answer === shellAnswer) return JSON.stringify({ builtIn: true });
      if (answer instanceof Failure) return JSON.stringify({ ok: false, error: answer.error });
      return JSON.stringify({ ok: true, value: answer ?? null });
    } catch (error) {
      return JSON.stringify({ ok: false, error: error instanceof Error ? error.message : error });
    }
  }
}
