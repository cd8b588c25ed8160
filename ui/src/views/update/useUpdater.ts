// The program's self-update as the page drives it: one check when mounted,
// then on request the download and installation with its progress, and the
// restart. Nothing is kept between runs: an update put off is offered again
// at the next start.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  logFrontend,
  processRestart,
  updaterCheck,
  updaterDownloadAndInstall,
} from '../../shared/bridge/commands';
import { errorText } from '../../shared/errors';
import type { UpdateProgress, UpdateRecord } from '../../shared/types';
import { freshCount, nextCount, type DownloadCount } from './progress';

export type UpdatePhase = 'idle' | 'available' | 'downloading' | 'ready' | 'error';

export interface UpdaterState {
  phase: UpdatePhase;
  version: string | null;
  currentVersion: string | null;
  notes: string | null;
  progress: number;
  error: string | null;
}

export interface Updater extends UpdaterState {
  install(): void;
  dismiss(): void;
}

const initial: UpdaterState = {
  phase: 'idle',
  version: null,
  currentVersion: null,
  notes: null,
  progress: 0,
  error: null,
};

const notesOf = (body: unknown) => (typeof body === 'string' && body.trim() !== '' ? body.trim() : null);

export function useUpdater(): Updater {
  const [state, setState] = useState<UpdaterState>(initial);
  const pending = useRef<UpdateRecord | null>(null);
  const installing = useRef(false);

  useEffect(() => {
    let mounted = true;
    updaterCheck().then(
      (update) => {
        if (!mounted || !update) return;
        pending.current = update;
        setState((s) => ({
          ...s,
          phase: 'available',
          version: update.version ?? null,
          currentVersion: update.currentVersion ?? null,
          notes: notesOf(update.body),
        }));
      },
      (e) => logFrontend(`updater check failed: ${errorText(e)}`),
    );
    return () => {
      mounted = false;
    };
  }, []);

  const install = useCallback(() => {
    const update = pending.current;
    if (!update || installing.current) return;
    installing.current = true;
    setState((s) => ({ ...s, phase: 'downloading', progress: 0, error: null }));
    let count: DownloadCount = freshCount();
    const onProgress = (message: UpdateProgress) => {
      count = nextCount(count, message);
      const percent = count.percent;
      setState((s) => (s.progress === percent ? s : { ...s, progress: percent }));
    };
    void (async () => {
      try {
        await updaterDownloadAndInstall(update.rid, onProgress);
        setState((s) => ({ ...s, phase: 'ready' }));
        await processRestart();
      } catch (e) {
        const error = errorText(e);
        setState((s) => ({ ...s, phase: 'error', error }));
        logFrontend(`updater install failed: ${error}`);
      } finally {
        installing.current = false;
      }
    })();
  }, []);

  const dismiss = useCallback(() => setState((s) => ({ ...s, phase: 'idle' })), []);

  return { ...state, install, dismiss };
}
