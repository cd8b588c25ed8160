// The main screen: toolbar, the body chosen by the scan's state, the
// deletion queue and the status bar; the page's keys and its one delete
// confirmation; the save-before-close dialog owns the window's close
// request; assistants reach the page while it is shown.
import { useEffect } from 'react';
import { DeleteDialogHost } from '../shared/deletion/DeleteDialogHost';
import { prepareFormats } from '../shared/formats/prepare';
import { useScanStore } from '../shared/stores/scanStore';
import { lazyView } from '../shared/ui/lazyView';
import { usePageKeys } from '../shared/ui/pageKeys';
import { useAssistantBridge } from '../views/assistant/useAssistantBridge';
import { DrivePicker } from '../views/drives/DrivePicker';
import { ScanProgressView } from '../views/drives/ScanProgressView';
import { DeletionQueuePanel } from '../views/deletion/DeletionQueuePanel';
import { SaveBeforeCloseDialog } from '../views/shell/SaveBeforeCloseDialog';
import { ScanFailedBanner } from '../views/shell/ScanFailedBanner';
import { StatusBar } from '../views/shell/StatusBar';
import { Toolbar } from './Toolbar';
import { warmFonts } from './warmFonts';

// Until its code is in, the result's place stays empty.
const result = lazyView(
  () =>
    import('./ResultBody').then((m) => {
      void m.preloadParts().catch(() => undefined);
      // In tasks of its own, and only while no result is drawn yet.
      setTimeout(() => void m.warmResult());
      return m.ResultBody;
    }),
  <div className="flex min-h-0 flex-1" />,
);

// Readied while the picker is on screen, or when a scan starts: in a task
// of its own, so that no frame waits for it.
let readied = false;
const readyResult = () => {
  if (readied) return;
  readied = true;
  setTimeout(() => {
    prepareFormats();
    warmFonts();
    result.preload().catch((e: unknown) => {
      readied = false;
      console.error('Failed to load the result screen:', e);
    });
  });
};

function Body() {
  const phase = useScanStore((s) => s.phase);
  const hasResult = useScanStore((s) => s.result !== null);
  const error = useScanStore((s) => s.error);

  useEffect(() => {
    if (phase === 'scanning') readyResult();
  }, [phase]);
  if (phase === 'scanning') return <ScanProgressView />;
  if (hasResult) return <result.View />;
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {phase === 'error' && error ? <ScanFailedBanner error={error} /> : null}
      <DrivePicker onShown={readyResult} />
    </div>
  );
}

export function MainShell() {
  useAssistantBridge();
  usePageKeys();
  return (
    <div data-view="main" className="flex h-full flex-col bg-page">
      <Toolbar />
      <main className="flex min-h-0 flex-1 flex-col">
        <Body />
      </main>
      <DeletionQueuePanel />
      <StatusBar />
      <DeleteDialogHost />
      <SaveBeforeCloseDialog />
    </div>
  );
}
