// The assistant connection while it is on: whether the server listens, the
// registration cards, the key with the setup texts for other applications,
// a new key, and turning it off.
import { ChevronRight, Eye, EyeOff, RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import {
  mcpAddToClaudeCode,
  mcpAddToCodex,
  mcpAddToGemini,
  mcpChangePort,
  mcpDisable,
  mcpInstallClaudeDesktop,
  mcpRegenerateKey,
} from '../../shared/bridge/commands';
import type { McpStatus } from '../../shared/types';
import { AssistantInstallCard } from './AssistantInstallCard';
import { CopyableSnippet, CopyButton, IconButton } from './controls';
import { codexKeyVariable, keyMask, setupTexts, type Snippet } from './setup';

export type StatusCommand = () => Promise<McpStatus>;

interface Props {
  status: McpStatus;
  busy: boolean;
  act(command: StatusCommand): void;
}

const cards = [
  {
    label: 'Add to Claude Desktop',
    hint: "Opens Claude Desktop's install screen. Click Install there.",
    run: mcpInstallClaudeDesktop,
  },
  {
    label: 'Add to Claude Code',
    hint: 'Registers Quillvane with Claude Code for your Windows account.',
    run: mcpAddToClaudeCode,
  },
  {
    label: 'Add to Codex',
    hint: "Registers Quillvane with OpenAI Codex. The key is kept out of Codex's settings file.",
    run: mcpAddToCodex,
  },
  {
    label: 'Add to Gemini',
    hint: 'Registers Quillvane with Google Gemini CLI and Antigravity CLI, whichever are installed.',
    run: mcpAddToGemini,
  },
] as const;

const asIs = (reply: string) => reply;

export function AssistantConnectedPanel({ status, busy, act }: Props) {
  const [advanced, setAdvanced] = useState(false);
  const [keyShown, setKeyShown] = useState(false);
  const [confirmingKey, setConfirmingKey] = useState(false);
  const replaceKey = useRef<HTMLDivElement>(null);
  // The footer lies below the dialog's fold when the setup texts are open.
  useEffect(() => {
    if (confirmingKey) replaceKey.current?.scrollIntoView({ block: 'nearest' });
  }, [confirmingKey]);
  const key = status.key ?? '';
  const shownKey = keyShown ? key : keyMask(key);

  return (
    <div data-part="connected" className="flex flex-col gap-4 text-sm text-slate-300">
      {status.running ? (
        <div data-part="server" className="flex items-center gap-2">
          <span className="size-2 shrink-0 rounded-full bg-emerald-400" aria-hidden="true" />
          <span>
            On, listening at <span className="text-emerald-300">{status.url}</span>
          </span>
        </div>
      ) : (
        <div data-part="server" className="flex flex-col items-start gap-2 rounded-lg bg-amber-500/10 px-3 py-2 text-amber-300">
          <span>Turned on, but not running. {status.error ?? ''}</span>
          <button
            type="button"
            disabled={busy}
            onClick={() => act(mcpChangePort)}
            className="rounded-md border border-amber-400/40 px-2.5 py-1 text-xs enabled:hover:bg-amber-500/10 disabled:opacity-50"
          >
            Use a different port
          </button>
        </div>
      )}

      <div className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold text-slate-100">Connect an AI app</h3>
        <div className="grid gap-3 sm:grid-cols-2">
          {cards.map((card) => (
            <AssistantInstallCard key={card.label} label={card.label} hint={card.hint} run={card.run} successText={asIs} />
          ))}
        </div>
      </div>

      <div className="flex flex-col gap-3">
        <button
          type="button"
          aria-expanded={advanced}
          onClick={() => setAdvanced(!advanced)}
          className="flex items-center gap-1.5 self-start text-xs text-slate-400 hover:text-slate-200"
        >
          <ChevronRight size={13} className={`transition-transform ${advanced ? 'rotate-90' : ''}`} aria-hidden="true" />
          Advanced: key and manual setup for other apps
        </button>
        {advanced && (
          <div data-part="advanced" className="flex flex-col gap-3">
            <div className="flex flex-col gap-1">
              <span className="text-xs text-slate-400">Secret key</span>
              <div className="flex items-center gap-2">
                <div data-part="key" className="min-w-0 flex-1 truncate rounded-md border border-slate-800 bg-slate-950 px-2 py-1.5 font-mono text-xs">
                  {shownKey}
                </div>
                <IconButton title={keyShown ? 'Hide key' : 'Show key'} onClick={() => setKeyShown(!keyShown)}>
                  {keyShown ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
                </IconButton>
                <CopyButton text={key} title="Copy key" />
              </div>
              <p className="text-xs text-slate-500">Treat it like a password. Anyone with it can query Quillvane on this PC.</p>
            </div>
            <Snippets url={status.url} keyText={key} shownKey={shownKey} />
          </div>
        )}
      </div>

      <div className="flex flex-wrap items-center justify-between gap-3 border-t border-slate-800 pt-3">
        {confirmingKey ? (
          <div ref={replaceKey} data-part="replace-key" className="flex flex-wrap items-center gap-2">
            <span className="text-xs text-amber-300">
              Claude Desktop updates by itself. For Claude Code and Gemini, click their Add button again.
            </span>
            <button
              type="button"
              disabled={busy}
              onClick={() => {
                setConfirmingKey(false);
                act(mcpRegenerateKey);
              }}
              className="rounded-md bg-amber-500 px-2.5 py-1 text-xs font-medium text-slate-950 enabled:hover:bg-amber-400 disabled:opacity-50"
            >
              Replace key
            </button>
            <button
              type="button"
              onClick={() => setConfirmingKey(false)}
              className="rounded-md border border-slate-700 px-2.5 py-1 text-xs hover:bg-slate-800"
            >
              Cancel
            </button>
          </div>
        ) : (
          <button
            type="button"
            disabled={busy}
            onClick={() => setConfirmingKey(true)}
            className="flex items-center gap-1.5 rounded-md border border-slate-700 px-2.5 py-1 text-xs enabled:hover:bg-slate-800 disabled:opacity-50"
          >
            <RefreshCw size={13} aria-hidden="true" /> New key
          </button>
        )}
        <button
          type="button"
          disabled={busy}
          onClick={() => act(mcpDisable)}
          className="rounded-md border border-red-500/60 px-3 py-1 text-xs text-red-300 enabled:hover:bg-red-500/10 disabled:opacity-50"
        >
          Turn off
        </button>
      </div>
    </div>
  );
}

// The snippets show the key as the key line does; their copy buttons copy
// the text with the real key.
function Snippets({ url, keyText, shownKey }: { url: string; keyText: string; shownKey: string }) {
  const real = setupTexts(url, keyText);
  const shown = setupTexts(url, shownKey);
  const list = (copied: Snippet[], on: Snippet[]) =>
    copied.map((s, i) => <CopyableSnippet key={s.title} title={s.title} text={s.text} shown={on[i]!.text} />);
  return (
    <>
      {list(real.commands, shown.commands)}
      <p className="text-xs text-slate-500">
        Codex reads the key from the {codexKeyVariable} environment variable, which the Add to Codex button sets for your Windows
        account. New key keeps it up to date.
      </p>
      {list(real.configs, shown.configs)}
    </>
  );
}
