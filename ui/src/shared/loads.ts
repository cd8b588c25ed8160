// Loads belong to their inputs: each request takes a ticket, and its reply
// is used only while no newer request took one (and, for a view, while the
// view is still shown). Requests themselves are never cancelled.
import { useEffect, useMemo } from 'react';

export interface Latest {
  // Takes a ticket; the returned check is true while it is the newest.
  next(): () => boolean;
  // Makes every ticket taken so far stale.
  drop(): void;
}

export function latestOnly(): Latest {
  let newest = 0;
  return {
    next() {
      const mine = ++newest;
      return () => mine === newest;
    },
    drop() {
      newest += 1;
    },
  };
}

// A ticket source for one showing of a component: replies that arrive after
// it went away are stale too.
export function useLatest(): Latest {
  const latest = useMemo(() => latestOnly(), []);
  useEffect(() => () => latest.drop(), [latest]);
  return latest;
}
