// The page's `get_subtree` replies by drive, folder and depth, for one tree
// version: a new version empties it; a request in flight is shared.
import { getSubtree } from '../../shared/bridge/commands';
import { mark } from '../../shared/perf';
import type { FolderEntry } from '../../shared/types';

type Send = (drive: string, path: string, depth: number) => Promise<FolderEntry>;

export function createSubtreeCache(send: Send) {
  let version = -1;
  const replies = new Map<string, FolderEntry>();
  const pending = new Map<string, Promise<FolderEntry>>();
  const keyOf = (drive: string, path: string, depth: number) => `${drive}|${path}|${depth}`;

  return {
    peek(drive: string, path: string, depth: number, treeVersion: number): FolderEntry | undefined {
      return treeVersion === version ? replies.get(keyOf(drive, path, depth)) : undefined;
    },
    fetch(drive: string, path: string, depth: number, treeVersion: number): Promise<FolderEntry> {
      if (treeVersion !== version) {
        replies.clear();
        pending.clear();
        version = treeVersion;
      }
      const key = keyOf(drive, path, depth);
      const stored = replies.get(key);
      if (stored) return Promise.resolve(stored);
      const waiting = pending.get(key);
      if (waiting) return waiting;
      const forget = () => {
        if (pending.get(key) === request) pending.delete(key);
      };
      const request: Promise<FolderEntry> = send(drive, path, depth).then(
        (reply) => {
          if (version === treeVersion) replies.set(key, reply);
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
export const peekSubtree = pageCache.peek;
export const fetchSubtree = pageCache.fetch;
