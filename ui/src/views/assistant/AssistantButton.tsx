// The toolbar's assistant button: its dot tells whether the connection is
// on and listening; a click opens the connection dialog. The status is asked
// once when the toolbar appears and then follows the dialog's changes.
import { Bot } from 'lucide-react';
import { useEffect, useState } from 'react';
import { mcpStatus } from '../../shared/bridge/commands';
import type { McpStatus } from '../../shared/types';
import { AssistantConnectionDialog } from './AssistantConnectionDialog';

export function AssistantButton() {
  const [status, setStatus] = useState<McpStatus | null>(null);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    mcpStatus().then(setStatus, () => undefined);
  }, []);

  return (
    <>
      <button
        type="button"
        data-part="assistant"
        title={status?.running ? 'AI assistant connection is on. Click to manage.' : 'Connect an AI assistant (MCP)'}
        onClick={() => setOpen(true)}
        className="flex items-center gap-1.5 rounded-md border border-slate-700 px-2.5 py-1 text-xs text-slate-300 hover:bg-slate-800"
      >
        <Bot size={14} aria-hidden="true" />
        MCP
        {status?.enabled && (
          <span
            data-part="dot"
            className={`size-1.5 rounded-full ${status.running ? 'bg-emerald-400' : 'bg-amber-400'}`}
            aria-label={status.running ? 'on' : 'on, not running'}
          />
        )}
      </button>
      {open && <AssistantConnectionDialog onClose={() => setOpen(false)} onChanged={setStatus} />}
    </>
  );
}
