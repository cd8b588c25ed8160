// Which size the views show: each file's logical size, or what it occupies
// on the disk. The sort order is left alone here.
import type { SizeMode } from '../../shared/formats/sizes';
import { useScanStore } from '../../shared/stores/scanStore';
import { useSettingsStore } from '../../shared/stores/settingsStore';
import { foldingText } from './buttons';

const modes: readonly { mode: SizeMode; label: string }[] = [
  { mode: 'logical', label: 'Logical' },
  { mode: 'disk', label: 'On disk' },
];

export const measuredTip =
  "Logical: each file's full size. On disk: the space it actually uses on this PC (online-only cloud files use almost none).";
export const unmeasuredTip =
  'This saved scan was made before size on disk was measured, so both sizes match. Rescan the drive for accurate on-disk sizes.';

export function SizeSwitch() {
  // Older saved scans carry no flag; they count as measured.
  const measured = useScanStore((s) => s.result?.sizeOnDiskMeasured ?? true);
  const sizeMode = useSettingsStore((s) => s.sizeMode);
  const setSizeMode = useSettingsStore((s) => s.setSizeMode);

  return (
    <div
      data-part="size-switch"
      role="group"
      aria-label="Size"
      title={measured ? measuredTip : unmeasuredTip}
      className="flex shrink-0 items-center gap-1 whitespace-nowrap rounded-md border border-slate-700 px-1.5 py-0.5 text-xs"
    >
      <span className={`px-1 text-slate-500 ${foldingText} @max-[1600px]:px-0`}>Size:</span>
      {modes.map(({ mode, label }) => {
        const pressed = sizeMode === mode;
        return (
          <button
            key={mode}
            type="button"
            aria-pressed={pressed}
            onClick={() => setSizeMode(mode)}
            className={`rounded px-2 py-0.5 ${pressed ? 'bg-blue-500/20 text-blue-200' : 'text-slate-400 hover:bg-slate-800 hover:text-slate-200'}`}
          >
            {label}
          </button>
        );
      })}
    </div>
  );
}
