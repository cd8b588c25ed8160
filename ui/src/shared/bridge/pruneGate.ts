// A drive's cached scan loses deleted items through prune_cache, which the
// page sends without waiting. Every read of that cache goes out only after
// the prunes already sent for the drive have answered (either way), so a
// deleted item never comes back into a view, a report or a snapshot.

const pending = new Map<string, Set<Promise<void>>>();

// The drive key as the back end makes it: trimmed, trailing colons dropped,
// upper-cased.
export const driveKey = (letter: string) => letter.trim().replace(/:+$/, '').toUpperCase();

// Notes a prune that was just sent; the call's own promise is handed back.
export function trackPrune<T>(drive: string, call: Promise<T>): Promise<T> {
  const key = driveKey(drive);
  let set = pending.get(key);
  if (!set) pending.set(key, (set = new Set()));
  const own = set;
  const answered = call.then(
    () => undefined,
    () => undefined,
  );
  own.add(answered);
  void answered.then(() => {
    own.delete(answered);
    if (own.size === 0 && pending.get(key) === own) pending.delete(key);
  });
  return call;
}

// Sends a read of the drive's cache: at once when no prune of it is
// pending, else once those sent so far have answered.
export function afterPrunes<T>(drive: string, send: () => Promise<T>): Promise<T> {
  const set = pending.get(driveKey(drive));
  if (!set || set.size === 0) return send();
  return Promise.all([...set]).then(send);
}

// Settles once every prune sent so far, of any drive, has answered.
export function prunesAnswered(): Promise<void> {
  const all = [...pending.values()].flatMap((s) => [...s]);
  return Promise.all(all).then(() => undefined);
}
