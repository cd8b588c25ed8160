// Subscriptions to the back end's events and to the window's close request.
// Each resolves to its release once the shell has confirmed the listener;
// until then no delivery is promised.
import { listen } from './bridge';
import { destroyWindow, mainWindow } from './commands';
import type { AppEvents } from '../generated/contract';
import type { DeleteProgress, ScanProgress } from '../types';

export type Release = () => void;

export type { AppEvents };

export function onEvent<K extends keyof AppEvents>(event: K, handler: (payload: AppEvents[K]) => void): Promise<Release> {
  return listen<AppEvents[K]>(event, { kind: 'Any' }, (m) => handler(m.payload));
}

export const onScanProgress = (handler: (p: ScanProgress) => void) => onEvent('scan-progress', handler);
export const onDeleteProgress = (handler: (p: DeleteProgress) => void) => onEvent('delete-progress', handler);

// The shell asks the page before the window "main" closes.
export const closeRequestedEvent = 'shell://close-requested';

export interface CloseRequest {
  preventDefault(): void;
}

// The handler runs on every close request; unless it calls preventDefault
// the window is destroyed once it has returned (or its promise settled).
export function onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Promise<Release> {
  return listen<null>(closeRequestedEvent, { kind: 'Window', label: mainWindow }, () => {
    let prevented = false;
    const request: CloseRequest = {
      preventDefault: () => {
        prevented = true;
      },
    };
    void (async () => {
      try {
        await handler(request);
      } finally {
        if (!prevented) await destroyWindow().catch(() => undefined);
      }
    })();
  });
}

// A subscription made while a component is shown: the release may come
// before the shell's confirmation and still takes effect.
export function releaseWhenReady(pending: Promise<Release>): Release {
  return () => {
    pending.then((release) => release()).catch(() => undefined);
  };
}
