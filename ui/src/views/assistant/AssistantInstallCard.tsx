// One card that registers the program with an assistant application: the
// button runs the card's command; the line below shows the hint, or the
// command's answer once there is one.
import { useState } from 'react';
import { openInExplorer } from '../../shared/bridge/commands';
import { errorText } from '../../shared/errors';
import { Spinner } from '../../shared/ui/Spinner';
import { bundlePathIn } from './setup';

type Phase = 'idle' | 'busy' | 'ok' | 'error';

interface Props {
  label: string;
  hint: string;
  run(): Promise<string>;
  successText(reply: string): string;
}

export function AssistantInstallCard({ label, hint, run, successText }: Props) {
  const [phase, setPhase] = useState<Phase>('idle');
  const [message, setMessage] = useState('');

  const start = async () => {
    setPhase('busy');
    try {
      setMessage(successText(await run()));
      setPhase('ok');
    } catch (e) {
      setMessage(errorText(e));
      setPhase('error');
    }
  };

  const bundle = phase === 'error' ? bundlePathIn(message) : null;

  return (
    <div data-part="install-card" className="flex flex-col gap-1.5">
      <button
        type="button"
        disabled={phase === 'busy'}
        onClick={() => void start()}
        className="flex w-full items-center justify-center gap-2 rounded-md bg-blue-600 px-3 py-2 text-sm font-medium text-white enabled:hover:bg-blue-500 disabled:opacity-60"
      >
        {phase === 'busy' && <Spinner size={14} />}
        {label}
      </button>
      {phase === 'ok' ? (
        <p role="status" className="text-xs text-emerald-300">
          {message}
        </p>
      ) : phase === 'error' ? (
        <p role="alert" className="text-xs break-words text-amber-300">
          {message}
        </p>
      ) : (
        <p className="text-xs text-slate-500">{hint}</p>
      )}
      {bundle && (
        <button
          type="button"
          onClick={() => void openInExplorer(bundle)}
          className="self-start text-xs text-blue-400 underline hover:text-blue-300"
        >
          Show the file
        </button>
      )}
    </div>
  );
}
