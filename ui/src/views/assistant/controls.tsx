// The small controls of the assistant dialog: a bordered icon button, a
// copy button that confirms with a check mark, and a titled text to copy.
import { Check, Copy } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { copyToClipboard } from '../../shared/bridge/commands';

const copiedForMs = 1500;

interface IconButtonProps {
  title: string;
  onClick(): void;
  pressed?: boolean;
  children: ReactNode;
}

export function IconButton({ title, onClick, pressed, children }: IconButtonProps) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={pressed}
      onClick={onClick}
      className="shrink-0 rounded-md border border-slate-700 p-1.5 text-slate-300 hover:bg-slate-800"
    >
      {children}
    </button>
  );
}

// A failed copy shows nothing: it goes on to the page's handler of
// unhandled failures, which logs it.
export function CopyButton({ text, title }: { text: string; title: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = () =>
    void copyToClipboard(text).then(() => {
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), copiedForMs);
    });
  return (
    <IconButton title={title} onClick={copy}>
      {copied ? (
        <Check size={14} className="text-emerald-400" aria-label="Copied" />
      ) : (
        <Copy size={14} aria-hidden="true" />
      )}
    </IconButton>
  );
}

// `shown` is what the box displays, `text` what the button copies.
export function CopyableSnippet({ title, text, shown = text }: { title: string; text: string; shown?: string }) {
  return (
    <div data-part="snippet" className="flex flex-col gap-1">
      <div className="flex items-center justify-between gap-2">
        <span className="text-xs text-slate-400">{title}</span>
        <CopyButton text={text} title="Copy" />
      </div>
      <pre className="max-h-40 overflow-auto rounded-md border border-slate-800 bg-slate-950 px-2 py-1.5 font-mono text-[11px] break-all whitespace-pre-wrap text-slate-300">
        {shown}
      </pre>
    </div>
  );
}
