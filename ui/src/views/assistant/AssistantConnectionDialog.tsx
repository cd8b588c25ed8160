// The assistant connection dialog: approval while the server is off, the
// connected panel while it is on. It shows the status as of its opening or
// its last action, and forgets everything when it closes.
import { Bot, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { mcpEnable, mcpStatus } from '../../shared/bridge/commands';
import { errorText } from '../../shared/errors';
import type { McpStatus } from '../../shared/types';
import { Dialog } from '../../shared/ui/Dialog';
import { Spinner } from '../../shared/ui/Spinner';
import { AssistantApprovalPanel } from './AssistantApprovalPanel';
import { AssistantConnectedPanel, type StatusCommand } from './AssistantConnectedPanel';

interface Props {
  onClose(): void;
  onChanged(status: McpStatus): void;
}

export function AssistantConnectionDialog({ onClose, onChanged }: Props) {
  const [status, setStatus] = useState<McpStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    mcpStatus().then(setStatus, (e: unknown) => setError(errorText(e)));
  }, []);

  // An action that outlives the dialog still hands its status to the toolbar.
  const act = async (command: StatusCommand) => {
    setBusy(true);
    setError(null);
    try {
      const next = await command();
      setStatus(next);
      onChanged(next);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  let body;
  if (!status) {
    body = (
      <div className="flex items-center gap-2 text-sm text-slate-400">
        <Spinner size={15} /> Loading…
      </div>
    );
  } else if (!status.enabled) {
    body = <AssistantApprovalPanel busy={busy} onApprove={() => void act(mcpEnable)} />;
  } else {
    body = <AssistantConnectedPanel status={status} busy={busy} act={(command) => void act(command)} />;
  }

  return (
    <Dialog labelledBy="assistant-dialog-title" width="xl" sectioned onOverlayClick={() => !busy && onClose()}>
      <div data-view="assistant-dialog" className="flex max-h-[calc(100vh-3rem)] flex-col">
        <div className="flex shrink-0 items-center gap-2 border-b border-slate-800 px-5 py-3">
          <Bot size={18} className="shrink-0 text-blue-400" aria-hidden="true" />
          <h2 id="assistant-dialog-title" className="flex-1 text-base font-semibold text-slate-100">
            AI assistant connection (MCP)
          </h2>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 text-slate-400 hover:bg-slate-800 hover:text-slate-200">
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div className="flex min-h-0 flex-col gap-3 overflow-y-auto px-5 py-4">
          {body}
          {error && (
            <div role="alert" className="rounded-lg bg-red-500/10 px-3 py-2 text-xs break-words text-red-400">
              {error}
            </div>
          )}
        </div>
      </div>
    </Dialog>
  );
}
