// The "Largest Files" tab: the drive's 1,000 largest files by the size mode.
import { listLargestFiles } from '../../shared/bridge/commands';
import { byAllocated } from '../../shared/formats/sizes';
import { useSizeMode } from '../../shared/hooks/useSizeMode';
import { usePrunesAnswered } from '../../shared/stores/prunedStore';
import { useScanStore } from '../../shared/stores/scanStore';
import { Spinner } from '../../shared/ui/Spinner';
import { largestFilesHeading, listLimit } from './categories';
import { FileRow } from './FileRow';
import { useFileList } from './useFileList';

export function LargestFilesView() {
  const drive = useScanStore((s) => s.selectedDrive);
  const sizeMode = useSizeMode();
  // Asked again once a deletion's prune of the drive has answered.
  const pruned = usePrunesAnswered(drive);
  const { files, loading } = useFileList(
    drive === null ? null : `${drive}|${sizeMode}`,
    () => listLargestFiles(drive!, listLimit, byAllocated(sizeMode)),
    pruned,
  );

  let body;
  if (loading)
    body = (
      <div role="status" className="flex items-center justify-center gap-1 py-10 text-sm text-slate-500">
        <Spinner size={16} /> Finding largest files…
      </div>
    );
  else if (files.length === 0) body = <div className="py-10 text-center text-sm text-slate-500">No files found.</div>;
  else
    body = (
      <>
        <div data-part="list-heading" className="px-3 py-2 text-xs text-slate-500">
          {largestFilesHeading(files.length)}
        </div>
        {files.map((file, i) => (
          <FileRow key={file.path} file={file} sizeMode={sizeMode} place={i + 1} />
        ))}
      </>
    );

  return (
    <div data-view="largest-files" className="min-h-0 flex-1 overflow-y-auto py-1">
      {body}
    </div>
  );
}
