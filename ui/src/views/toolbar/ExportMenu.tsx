// Saves the loaded scan as a report: the user picks a file in the save
// dialog, the back end writes it from its cached scan, and the file manager
// shows the new file. A failed export says so in a red line under the button
// (the console gets it too) until the next export starts or the line is
// clicked, so nobody takes it for a report written.
import { Check, ChevronDown, Download, FileText, Table2, type LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { exportScan, openInExplorer, saveDialog } from '../../shared/bridge/commands';
import { errorText } from '../../shared/errors';
import { useScanStore } from '../../shared/stores/scanStore';
import { ErrorBox } from '../../shared/ui/ErrorBox';
import { Spinner } from '../../shared/ui/Spinner';
import { useMenu } from '../../shared/ui/useMenu';
import { foldedGap, foldingText } from './buttons';

type Format = 'html' | 'csv';

interface Kind {
  format: Format;
  title: string;
  subtitle: string;
  Icon: LucideIcon;
  iconClass: string;
  fileName: (drive: string) => string;
}

const kinds: readonly Kind[] = [
  {
    format: 'html',
    title: 'Summary HTML',
    subtitle: 'Styled, shareable summary',
    Icon: FileText,
    iconClass: 'text-blue-400',
    fileName: (drive) => `Quillvane-${drive}-summary.html`,
  },
  {
    format: 'csv',
    title: 'Full Export CSV',
    subtitle: 'Every folder, for Excel',
    Icon: Table2,
    iconClass: 'text-emerald-400',
    fileName: (drive) => `Quillvane-${drive}-full-export.csv`,
  },
];

const doneForMs = 2500;

export function ExportMenu() {
  const hasResult = useScanStore((s) => s.result !== null);
  const [openAsked, setOpen] = useState(false);
  // A panel left open when the result went away does not come back with the next one.
  const open = openAsked && hasResult;
  const [exporting, setExporting] = useState<Format | null>(null);
  const [done, setDone] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const doneTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const focusFirst = useRef(false);

  useEffect(() => () => clearTimeout(doneTimer.current), []);

  // Opened from the keyboard: the first entry takes the focus.
  useEffect(() => {
    if (!open || !focusFirst.current) return;
    focusFirst.current = false;
    panel.current?.querySelector<HTMLElement>('[role=menuitem]')?.focus();
  }, [open]);

  // Presses outside the panel and the button, and Escape, close it; Escape
  // from inside hands the focus back to the button.
  const onMenuKey = useMenu(
    panel,
    (how) => {
      setOpen(false);
      if (how === 'escape' && panel.current?.contains(document.activeElement)) button.current?.focus();
    },
    { open, inside: [button] },
  );

  if (!hasResult) return null;

  const run = async (kind: Kind) => {
    setOpen(false);
    const drive = useScanStore.getState().selectedDrive;
    if (!drive) return;
    let path: string | null;
    try {
      path = await saveDialog({
        defaultPath: kind.fileName(drive),
        filters: [{ name: kind.title, extensions: [kind.format] }],
      });
    } catch (e) {
      console.error('Save dialog failed:', e);
      return;
    }
    if (!path) return;
    setExporting(kind.format);
    setDone(false);
    setFailure(null);
    try {
      await exportScan(drive, kind.format, path);
      setDone(true);
      openInExplorer(path).catch(() => undefined);
      clearTimeout(doneTimer.current);
      doneTimer.current = setTimeout(() => setDone(false), doneForMs);
    } catch (e) {
      console.error('Export failed:', e);
      setFailure(`Export failed: ${errorText(e)}`);
    } finally {
      setExporting(null);
    }
  };

  return (
    <div data-part="export" className="relative">
      <button
        ref={button}
        type="button"
        title="Export this scan as a CSV or HTML report"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-busy={exporting !== null}
        disabled={exporting !== null}
        onClick={(e) => {
          focusFirst.current = !open && e.detail === 0;
          setOpen(!open);
        }}
        className="flex items-center gap-1.5 whitespace-nowrap rounded-md border border-slate-700 px-2.5 py-1 text-xs text-slate-300 enabled:hover:bg-slate-800 disabled:opacity-50"
      >
        {exporting ? (
          <Spinner size={14} />
        ) : done ? (
          <Check size={14} className="text-emerald-400" aria-hidden="true" />
        ) : (
          <Download size={14} aria-hidden="true" />
        )}
        <span className={`${foldingText} ${foldedGap}`}>Export</span>
        <ChevronDown size={12} className="text-slate-500" aria-hidden="true" />
      </button>
      {failure && (
        // Hangs below the button like the menu, within the bar's width at
        // every window size.
        <div
          data-part="export-error"
          onClick={() => setFailure(null)}
          className="absolute top-full right-0 z-50 mt-1 w-72 max-w-[calc(100vw-24px)] cursor-pointer"
        >
          <ErrorBox lines={[failure]} />
        </div>
      )}
      {open && (
        <div
          ref={panel}
          role="menu"
          aria-label="Export"
          onKeyDown={onMenuKey}
          className="absolute top-full right-0 z-50 mt-1 w-52 overflow-hidden rounded-lg border border-slate-700 bg-slate-900 py-1 shadow-xl"
        >
          {kinds.map((kind) => (
            <button
              key={kind.format}
              type="button"
              role="menuitem"
              onClick={() => void run(kind)}
              className="flex w-full items-start gap-2 px-2.5 py-2 text-left outline-none hover:bg-slate-800 focus-visible:bg-slate-800"
            >
              <kind.Icon size={16} className={`mt-0.5 shrink-0 ${kind.iconClass}`} aria-hidden="true" />
              <span className="flex flex-col">
                <span className="text-sm text-slate-200">{kind.title}</span>
                <span className="text-xs text-slate-500">{kind.subtitle}</span>
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
