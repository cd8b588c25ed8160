import { useEffect, useState } from 'react';
import { invoke } from './bridge';

interface DriveInfo {
  letter: string;
  name: string;
  fileSystem: string;
  totalBytes: number;
  freeBytes: number;
  usedBytes: number;
  driveType: string;
}

type Drives = { state: 'loading' } | { state: 'ready'; drives: DriveInfo[] } | { state: 'error'; message: string };

// Start page: asks the back end for the drives and shows its answer as it came.
export function App() {
  const [drives, setDrives] = useState<Drives>({ state: 'loading' });

  useEffect(() => {
    let current = true;
    invoke<DriveInfo[]>('list_drives', { includeNetwork: false })
      .then((list) => current && setDrives({ state: 'ready', drives: list }))
      .catch((e: unknown) => current && setDrives({ state: 'error', message: String(e) }));
    return () => {
      current = false;
    };
  }, []);

  return (
    <main id="start" data-state={drives.state} style={styles.page}>
      <h1 style={styles.title}>Quillvane</h1>
      {drives.state === 'loading' && <p>Listing drives…</p>}
      {drives.state === 'error' && <p id="drives-error" style={styles.error}>{drives.message}</p>}
      {drives.state === 'ready' && (
        <>
          <ul id="drive-list" style={styles.list}>
            {drives.drives.map((d) => (
              <li key={d.letter} data-letter={d.letter} style={styles.card}>
                <strong>{d.letter}:</strong> {d.name} ({d.fileSystem})
              </li>
            ))}
          </ul>
          <pre id="drives-json" style={styles.json}>{JSON.stringify(drives.drives, null, 2)}</pre>
        </>
      )}
    </main>
  );
}

const styles = {
  page: {
    minHeight: '100vh',
    margin: 0,
    padding: 24,
    boxSizing: 'border-box',
    background: '#0b0f17',
    color: '#e2e8f0',
    fontFamily: 'system-ui,-apple-system,Segoe UI,Roboto,sans-serif',
    fontSize: 14,
  },
  title: { fontSize: 24, margin: '0 0 16px' },
  list: { listStyle: 'none', padding: 0, display: 'flex', gap: 12, flexWrap: 'wrap' },
  card: { border: '1px solid #334155', borderRadius: 12, padding: '12px 16px', background: '#0f172a' },
  json: { fontSize: 12, color: '#94a3b8', whiteSpace: 'pre-wrap' },
  error: { color: '#f87171' },
} as const;
