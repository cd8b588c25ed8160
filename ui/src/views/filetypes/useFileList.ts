// A file list of a view, loaded for its inputs: `key` names them (null: no
// list, nothing sent). While the reply for the current key is awaited the
// view is loading; a failure is an empty list; a reply for older inputs, or
// one that comes after the view went away, is dropped. A change of `refresh`
// alone asks again and keeps the list shown until the new one arrives.
import { useEffect, useState } from 'react';
import { useLatest } from '../../shared/loads';
import type { FileEntry } from '../../shared/types';

interface Loaded {
  key: string | null;
  files: FileEntry[];
}

const none: FileEntry[] = [];

export function useFileList(key: string | null, load: () => Promise<FileEntry[]>, refresh = 0) {
  const [loaded, setLoaded] = useState<Loaded>({ key: null, files: none });
  const loads = useLatest();

  useEffect(() => {
    if (key === null) {
      loads.drop();
      return;
    }
    const current = loads.next();
    load()
      .catch(() => none)
      .then((files) => current() && setLoaded({ key, files }));
    // `load` is built from the inputs that `key` names.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, refresh, loads]);

  if (key === null) return { files: none, loading: false };
  return loaded.key === key ? { files: loaded.files, loading: false } : { files: none, loading: true };
}
