// The toolbar's extension chips with their entry field. Enter, a comma or a
// blank commits the entry; a pasted list adds each of its parts. Shown only
// while a scan result is loaded. When its chips wrap, the box takes its
// lines' room in the bar, which grows: nothing of it lies over the page.
import { X } from 'lucide-react';
import { useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { useScanStore } from '../../shared/stores/scanStore';
import { useSearchStore } from '../../shared/stores/searchStore';
import { pastedExtensions } from './searchText';

export function TypeFilterInput() {
  const hasResult = useScanStore((s) => s.result !== null);
  const extensions = useSearchStore((s) => s.extensions);
  const [entry, setEntry] = useState('');
  const field = useRef<HTMLInputElement>(null);
  if (!hasResult) return null;
  const { addExtension, removeExtension, clearExtensions } = useSearchStore.getState();

  const commit = () => {
    if (entry.trim() !== '') addExtension(entry);
    setEntry('');
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' || e.key === ',' || e.key === ' ') {
      e.preventDefault();
      commit();
    } else if (e.key === 'Backspace' && entry === '' && extensions.length > 0) {
      e.preventDefault();
      removeExtension(extensions[extensions.length - 1]!);
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLInputElement>) => {
    const parts = pastedExtensions(e.clipboardData.getData('text'));
    if (!parts) return;
    e.preventDefault();
    for (const part of parts) addExtension(part);
    setEntry('');
  };

  return (
    <div
      data-part="type-filter"
      onClick={() => field.current?.focus()}
      className="flex min-h-7 w-64 min-w-28 cursor-text flex-wrap items-center gap-1 rounded-lg border border-slate-700 bg-slate-950 px-2 py-1 focus-within:border-blue-500"
    >
      {extensions.map((ext) => (
        <span key={ext} data-extension={ext} className="flex items-center gap-0.5 rounded bg-slate-800 px-1.5 text-xs leading-[18px] text-slate-200">
          .{ext}
          <button
            type="button"
            title={`Remove .${ext}`}
            aria-label={`Remove .${ext}`}
            onClick={(e) => {
              e.stopPropagation();
              removeExtension(ext);
            }}
            className="text-slate-400 hover:text-slate-200"
          >
            <X size={11} aria-hidden="true" />
          </button>
        </span>
      ))}
      <input
        ref={field}
        type="text"
        value={entry}
        onChange={(e) => setEntry(e.target.value)}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
        onBlur={commit}
        placeholder={extensions.length === 0 ? 'Filter by type… (.lua)' : ''}
        aria-label="Filter by type"
        spellCheck={false}
        autoComplete="off"
        className="h-[18px] min-w-20 flex-1 bg-transparent text-sm text-slate-200 outline-none placeholder:text-slate-500"
      />
      {extensions.length > 0 && (
        <button
          type="button"
          title="Clear all type filters"
          aria-label="Clear all type filters"
          onClick={(e) => {
            e.stopPropagation();
            clearExtensions();
          }}
          className="text-slate-500 hover:text-slate-200"
        >
          <X size={14} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
