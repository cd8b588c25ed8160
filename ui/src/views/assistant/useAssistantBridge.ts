// What assistants ask of the page: items they stage or unstage go into or
// out of the deletion queue, a scan they ask for starts unless one runs.
// The whole queue is mirrored to the assistant server after every change.
import { useEffect } from 'react';
import { mcpSyncQueue } from '../../shared/bridge/commands';
import { onEvent, releaseWhenReady } from '../../shared/bridge/events';
import { useScanRunner } from '../../shared/hooks/useScanRunner';
import { useDeletionQueueStore } from '../../shared/stores/deletionQueueStore';
import { useScanStore } from '../../shared/stores/scanStore';
import type { QueueItem } from '../../shared/types';

// A failed mirror is dropped: the next change sends the whole queue again.
const mirror = (staged: ReadonlyMap<string, QueueItem>) => {
  mcpSyncQueue([...staged.values()]).catch(() => undefined);
};

export function useAssistantBridge(): void {
  const { start } = useScanRunner();
  useEffect(() => {
    const queue = useDeletionQueueStore;
    mirror(queue.getState().staged);
    const unsubscribe = queue.subscribe((now, before) => {
      if (now.staged !== before.staged) mirror(now.staged);
    });
    const releases = [
      releaseWhenReady(
        onEvent('mcp-stage', (items) => {
          for (const { path, name, size, isFolder } of items) queue.getState().stage({ path, name, size, isFolder, source: 'ai' });
        }),
      ),
      releaseWhenReady(
        onEvent('mcp-unstage', (paths) => {
          for (const path of paths) {
            // A path that is not queued changes nothing, yet the assistant
            // still gets the queue as it stands.
            if (queue.getState().staged.has(path)) queue.getState().unstage(path);
            else mirror(queue.getState().staged);
          }
        }),
      ),
      releaseWhenReady(
        onEvent('mcp-start-scan', (letter) => {
          if (useScanStore.getState().phase !== 'scanning') void start(letter);
        }),
      ),
    ];
    return () => {
      unsubscribe();
      for (const release of releases) release();
    };
  }, [start]);
}
