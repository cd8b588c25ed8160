// The last scan's failure, above the drive picker.
export function ScanFailedBanner({ error }: { error: string }) {
  return (
    <div
      role="alert"
      data-view="scan-failed"
      className="border-b border-red-500/30 bg-red-500/10 px-4 py-2 text-sm text-red-300"
    >
      Scan failed: {error}
    </div>
  );
}
