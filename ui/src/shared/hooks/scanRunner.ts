// Runs one scan from start to end. A run belongs to the page, not to the
// view that started it: it goes on after that view was replaced.
import { cancelScan, scanDrive } from '../bridge/commands';
import { onScanProgress, type Release } from '../bridge/events';
import { errorText, isCancellation } from '../errors';
import { mark } from '../perf';
import { useScanStore } from '../stores/scanStore';

export async function startScan(letter: string): Promise<void> {
  const store = useScanStore.getState;
  store().startScan(letter);
  // Progress is optional: a scan whose listener could not be set up still
  // runs, and still ends in a phase the page can leave.
  let release: Release | undefined;
  try {
    release = await onScanProgress((p) => store().setProgress(p));
  } catch (e) {
    console.warn('Scan progress unavailable:', e);
  }
  try {
    const result = await scanDrive(letter);
    mark('quillvane:scan-reply');
    store().finishScan(result);
  } catch (e) {
    const text = errorText(e);
    if (isCancellation(text)) store().cancelScan();
    else store().failScan(text);
  } finally {
    release?.();
  }
}

// The running scan answers "Scan cancelled"; this call's own outcome is of
// no interest.
export function cancelRunningScan(): void {
  cancelScan().catch(() => undefined);
}
