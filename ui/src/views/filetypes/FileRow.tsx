// A file of the file-type and largest-files lists: a click shows it in the
// tree, a double-click in the file manager.
import { memo } from 'react';
import { categoryColors } from '../../shared/formats/categories';
import { formatBytes } from '../../shared/formats/numbers';
import { isolated } from '../../shared/formats/names';
import { displayPath } from '../../shared/formats/paths';
import { fileSize, type SizeMode } from '../../shared/formats/sizes';
import { revealPath } from '../../shared/hooks/useRevealPath';
import type { FileEntry } from '../../shared/types';
import { Name } from '../../shared/ui/Name';
import { openShown } from '../../shared/open';
import { RevealBusy } from '../../shared/ui/RevealBusy';

interface Props {
  file: FileEntry;
  sizeMode: SizeMode;
  // The 1-based place in the list, when it is shown.
  place?: number;
}

export const FileRow = memo(function FileRow({ file, sizeMode, place }: Props) {
  const shown = displayPath(file.path);
  return (
    <button
      type="button"
      data-path={file.path}
      title={`${isolated(shown)}: double-click to open in Explorer`}
      onClick={() => void revealPath(file.path, false)}
      onDoubleClick={() => void openShown(file.path)}
      className="flex w-full items-center gap-2 px-3 py-1 text-left text-sm hover:bg-slate-800/60"
    >
      {place !== undefined && <span className="w-8 shrink-0 text-right font-mono text-xs text-slate-600">{place}</span>}
      <span className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: categoryColors[file.category] ?? categoryColors.other }} />
      <Name className="max-w-[45%] shrink-0 truncate text-slate-200" text={file.name} />
      <Name className="min-w-0 flex-1 truncate text-xs text-slate-600" text={shown} />
      <RevealBusy path={file.path} />
      <span className="shrink-0 font-mono text-xs text-slate-300">{formatBytes(fileSize(file, sizeMode))}</span>
    </button>
  );
});
