import { markBidi } from '../formats/names';

// Failures of an action started in a dialog: one line each, cut to fit.
// Lines name paths, so their bidirectional controls are shown as marks.
interface Props {
  lines: readonly string[];
}

export function ErrorBox({ lines }: Props) {
  if (lines.length === 0) return null;
  return (
    <div role="alert" className="max-h-24 overflow-y-auto rounded-lg bg-red-500/10 px-3 py-2 text-xs text-red-400">
      {lines.map((line, i) => (
        <div key={i} className="truncate" title={markBidi(line)}>
          {markBidi(line)}
        </div>
      ))}
    </div>
  );
}
