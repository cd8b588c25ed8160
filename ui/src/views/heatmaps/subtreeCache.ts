// The page's `get_subtree` replies by drive, folder and depth, for one tree
// version: a new version empties it, except that a deletion's replies are
// carried over with the deleted paths cut out wherever that gives the back
// end's answer; a request in flight is shared.
import { afterPaint } from '../../shared/afterPaint';
import { getSubtree } from '../../shared/bridge/commands';
import { mark } from '../../shared/perf';
import { onTreeRemoval, type TreeRemoval } from '../../shared/stores/scanStore';
import { cutSubtree } from '../../shared/tree';
import type { FolderEntry } from '../../shared/types';

type Send = (drive: string, path: string, depth: number) => Promise<FolderEntry>;
type Defer = (run: () => void) => void;

// After the change has been painted and the next frame begun: the page has
// just been redrawn for the deletion, and the cut and the maps' new layouts
// would hold that back.
const afterRedraw: Defer = (run) => afterPaint(run, 2, 200);

export function createSubtreeCache(send: Send, defer: Defer = afterRedraw) {
  let version = -1;
  let replies = new Map<string, FolderEntry>();
  const pending = new Map<string, Promise<FolderEntry>>();
  // Removals since `version`, one version after another.
  let removals: TreeRemoval[] = [];
  // Settles once the replies carried to `version` are in.
  let carrying: Promise<void> | null = null;
  const keyOf = (drive: string, path: string, depth: number) => `${drive}|${path}|${depth}`;
  const driveOf = (key: string) => key.slice(0, key.indexOf('|'));

  // To another version: the replies the removals carry there, else none. The
  // old replies, and all made from them, go once the cut is made.
  const advance = (treeVersion: number) => {
    if (treeVersion === version) return;
    const chain = removals.length > 0 && removals.at(-1)!.to === treeVersion ? removals : [];
    const before = replies;
    replies = new Map();
    removals = [];
    pending.clear();
    version = treeVersion;
    carrying = null;
    if (chain.length === 0 || before.size === 0) return;
    carrying = new Promise<void>((resolve) => defer(resolve)).then(() => {
      if (version !== treeVersion) return;
      for (const [key, reply] of before) {
        let kept: FolderEntry | null = reply;
        for (const removal of chain) {
          kept = removal.drive === driveOf(key) ? cutSubtree(kept, removal.paths) : null;
          if (!kept) break;
        }
        if (kept && !replies.has(key)) replies.set(key, kept);
      }
    });
  };

  return {
    peek(drive: string, path: string, depth: number, treeVersion: number): FolderEntry | undefined {
      return treeVersion === version ? replies.get(keyOf(drive, path, depth)) : undefined;
    },
    fetch(drive: string, path: string, depth: number, treeVersion: number): Promise<FolderEntry> {
      advance(treeVersion);
      const key = keyOf(drive, path, depth);
      const stored = replies.get(key);
      if (stored) return Promise.resolve(stored);
      const waiting = pending.get(key);
      if (waiting) return waiting;
      const forget = () => {
        if (pending.get(key) === request) pending.delete(key);
      };
      const ask = () =>
        send(drive, path, depth).then((reply) => {
          if (version === treeVersion) replies.set(key, reply);
          return reply;
        });
      const request: Promise<FolderEntry> = (carrying ? carrying.then(() => replies.get(key) ?? ask()) : ask()).then(
        (reply) => {
          forget();
          return reply;
        },
        (error: unknown) => {
          forget();
          throw error;
        },
      );
      pending.set(key, request);
      return request;
    },
    // A deletion's paths left the drive's tree between two versions.
    removed(removal: TreeRemoval) {
      if (removal.from === (removals.length > 0 ? removals.at(-1)!.to : version)) removals.push(removal);
      else removals = [];
    },
  };
}

// The page's own, with timing marks for the benchmark.
const pageCache = createSubtreeCache((drive, path, depth) => {
  mark('quillvane:subtree-request');
  return getSubtree(drive, path, depth).then((reply) => {
    mark('quillvane:subtree-reply');
    return reply;
  });
});
onTreeRemoval(pageCache.removed);
export const peekSubtree = pageCache.peek;
export const fetchSubtree = pageCache.fetch;
