import { Disc, HardDrive, Network, Usb } from 'lucide-react';
import { formatBytes, formatPercent } from '../../shared/formats/numbers';
import type { DriveInfo } from '../../shared/types';
import { Name } from '../../shared/ui/Name';

export function DriveTypeIcon({ driveType }: { driveType: string }) {
  const props = {
    size: 22,
    className: 'shrink-0 text-slate-400 transition group-hover:text-blue-400',
    'aria-hidden': true,
  } as const;
  if (driveType === 'removable') return <Usb {...props} />;
  if (driveType === 'network') return <Network {...props} />;
  if (driveType === 'cdRom') return <Disc {...props} />;
  return <HardDrive {...props} />;
}

export const usedFraction = (drive: DriveInfo) => (drive.totalBytes > 0 ? drive.usedBytes / drive.totalBytes : 0);

interface Props {
  drive: DriveInfo;
  onScan: () => void;
}

export function DriveCard({ drive, onScan }: Props) {
  const fraction = usedFraction(drive);
  return (
    <button
      type="button"
      data-letter={drive.letter}
      onClick={onScan}
      className="group rounded-xl border border-slate-800 bg-slate-900/50 p-4 text-left transition hover:border-blue-500/50 hover:bg-slate-900"
    >
      <div className="flex items-center gap-3">
        <DriveTypeIcon driveType={drive.driveType} />
        <div className="min-w-0 flex-1">
          <div className="flex items-baseline gap-2">
            <span className="font-semibold text-slate-100">{drive.letter}:</span>
            <Name className="truncate text-sm text-slate-400" text={drive.name} />
          </div>
          <div className="text-xs text-slate-500">{drive.fileSystem || '-'}</div>
        </div>
      </div>
      <div className="mt-4 h-2 w-full overflow-hidden rounded-full bg-slate-800">
        <div
          data-part="usage"
          className={`h-full rounded-full ${fraction > 0.9 ? 'bg-red-500' : 'bg-blue-500'}`}
          style={{ width: `${Math.min(fraction, 1) * 100}%` }}
        />
      </div>
      <div className="mt-1.5 flex justify-between text-xs text-slate-500">
        <span>
          {formatBytes(drive.usedBytes)} used ({formatPercent(fraction, 1)})
        </span>
        <span>{formatBytes(drive.freeBytes)} free</span>
      </div>
    </button>
  );
}
