// What assistants ask of the page: items they stage or unstage go into or
// out of the deletion queue, a scan they ask for starts unless one runs.
// The whole queue is mirrored to the assistant server after every change,
// one mirror at a time: the command runs on the window's main thread, so a
// change made while one is under way is sent, with the queue as it then
// stands, once that one has answered.
import { useEffect } from 'react';
import { afterPaint } from '../../shared/afterPaint';
import { mcpSyncQueue, mirrorItems } from '../../shared/bridge/commands';
import { onEvent, releaseWhenReady } from '../../shared/bridge/events';
import { useScanRunner } from '../../shared/hooks/useScanRunner';
import { countMark } from '../../shared/perf';
import { useDeletionQueueStore } from '../../shared/stores/deletionQueueStore';
import { useScanStore } from '../../shared/stores/scanStore';

// Sends the queue through `send` with at most one call in flight; a
// request made meanwhile is sent once that call has answered, with what
// `read` gives then. Each call goes out through `later`; before it,
// `prepare` does the work of the send a part at a time, going on through
// `soon`, until it says all is done. A failed call is dropped: the next
// one carries the whole queue again.
export function coalescedMirror<Queue>(
  read: () => Queue,
  send: (queue: Queue) => Promise<unknown>,
  later: (run: () => void) => void = (run) => run(),
  prepare: (queue: Queue) => boolean = () => true,
  soon: (run: () => void) => void = later,
): { request(): void; stop(): void } {
  // Sent or about to be.
  let busy = false;
  let again = false;
  let stopped = false;
  const go = () => {
    if (stopped) return;
    if (!prepare(read())) {
      soon(go);
      return;
    }
    // What was asked meanwhile goes with this one.
    again = false;
    void send(read())
      .catch(() => undefined)
      .then(() => {
        if (again && !stopped) later(go);
        else busy = false;
      });
  };
  return {
    request() {
      if (stopped) return;
      if (busy) again = true;
      else {
        busy = true;
        later(go);
      }
    },
    stop() {
      stopped = true;
    },
  };
}

// After the change has been painted: the window's main thread reads the
// mirror, and a large one would hold the frame back; on a hidden page after
// 100 ms at the latest.
const afterChangePainted = (run: () => void) => afterPaint(run, 1, 100);

export function useAssistantBridge(): void {
  const { start } = useScanRunner();
  useEffect(() => {
    const queue = useDeletionQueueStore;
    const mirror = coalescedMirror(
      () => queue.getState().staged,
      (staged) => {
        countMark('quillvane:queue-mirror');
        return mcpSyncQueue(staged.encoded(mirrorItems));
      },
      afterChangePainted,
      // A large queue is encoded a few milliseconds at a time, so that the
      // page keeps drawing and answering while it is; a hidden page, whose
      // timers may wait a second, at once.
      (staged) => {
        const end = performance.now() + 4;
        return staged.encodeSome(mirrorItems, () => !document.hidden && performance.now() > end);
      },
      (run) => void setTimeout(run),
    );
    mirror.request();
    const unsubscribe = queue.subscribe((now, before) => {
      if (now.staged !== before.staged) mirror.request();
    });
    const releases = [
      releaseWhenReady(
        onEvent('mcp-stage', (items) => {
          queue.getState().stageMany(items.map(({ path, name, size, isFolder }) => ({ path, name, size, isFolder, source: 'ai' as const })));
        }),
      ),
      releaseWhenReady(
        onEvent('mcp-unstage', (paths) => {
          const before = queue.getState().staged;
          queue.getState().unstageMany(paths);
          // Paths none of which was queued change nothing, yet the assistant
          // still gets the queue as it stands.
          if (queue.getState().staged === before) mirror.request();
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
      mirror.stop();
      for (const release of releases) release();
    };
  }, [start]);
}
