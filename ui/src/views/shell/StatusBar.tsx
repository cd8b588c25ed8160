import { CircleAlert } from 'lucide-react';
import { formatBytes, formatCount, formatDuration } from '../../shared/formats/numbers';
import { useAppVersion } from '../../shared/hooks/useAppVersion';
import { useScanStore } from '../../shared/stores/scanStore';

// The figures of the scan shown, and the version, across the window's foot.
export function StatusBar() {
  const result = useScanStore((s) => s.result);
  const version = useAppVersion();
  const skipped = result?.errors.length ?? 0;

  return (
    <footer
      data-view="status-bar"
      className="flex items-center justify-between border-t border-slate-800 bg-slate-900 px-3 py-1 text-xs text-slate-500"
    >
      <div data-part="left" className="flex items-center gap-4">
        {result ? (
          <>
            <span>{formatCount(result.root.fileCount)} files</span>
            <span>{formatCount(result.root.subfolderCount)} folders</span>
            <span className="text-slate-400">{formatBytes(result.root.totalSize)} scanned</span>
            <span>scan took {formatDuration(result.scanDurationMs)}</span>
            {skipped > 0 && (
              <span
                className="flex items-center gap-1 text-amber-400"
                title={`${skipped} paths could not be read (permission or I/O errors)`}
              >
                <CircleAlert size={12} aria-hidden="true" />
                {skipped} skipped
              </span>
            )}
          </>
        ) : (
          <span>Ready</span>
        )}
      </div>
      <div data-part="right" className="flex items-center gap-4">
        {result && (
          <span>
            {formatBytes(result.driveUsed)} used · {formatBytes(result.driveFree)} free
          </span>
        )}
        {version && (
          <span className="text-slate-600" title={`Quillvane version ${version}`}>
            v{version}
          </span>
        )}
      </div>
    </footer>
  );
}
