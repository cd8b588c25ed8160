// What turning the assistant connection on allows and refuses, and the
// approval that turns it on.
import { ShieldCheck } from 'lucide-react';
import { Spinner } from '../../shared/ui/Spinner';

const can = [
  'See your drives and scan results',
  'Search, list largest files, file types and duplicates',
  'Start or cancel a scan',
  'Add items to the deletion queue for you to review',
];
const cannot = [
  'Delete, move or rename anything',
  'Open files or run programs',
  'Queue Windows system folders or a whole drive',
  'Connect from another computer or a web page',
];

export function AssistantApprovalPanel({ busy, onApprove }: { busy: boolean; onApprove(): void }) {
  return (
    <div data-part="approval" className="flex flex-col gap-4 text-sm text-slate-300">
      <p>
        This lets an AI assistant on this PC, such as Claude Code, look at your scans and suggest files to clean up. It only
        works with the secret key created when you approve, and only from this computer.
      </p>
      <div className="grid gap-3 sm:grid-cols-2">
        <List heading="The AI can" items={can} tone="border-emerald-500/30 bg-emerald-500/10 text-emerald-300" />
        <List heading="The AI cannot" items={cannot} tone="border-red-500/30 bg-red-500/10 text-red-300" />
      </div>
      <p className="flex items-start gap-2 text-xs text-slate-400">
        <ShieldCheck size={15} className="mt-px shrink-0 text-blue-400" aria-hidden="true" />
        <span>
          Anything the AI queues is marked "AI" in the deletion queue. To delete those items you must type{' '}
          <strong className="font-semibold text-slate-200">E kosxjfr ff rweuvm</strong>.
        </span>
      </p>
      <div className="flex justify-end">
        <button
          type="button"
          disabled={busy}
          onClick={onApprove}
          className="flex items-center gap-2 rounded-md bg-blue-600 px-4 py-2 font-medium text-white enabled:hover:bg-blue-500 disabled:opacity-60"
        >
          {busy && <Spinner size={15} />}
          Approve and turn on
        </button>
      </div>
    </div>
  );
}

function List({ heading, items, tone }: { heading: string; items: string[]; tone: string }) {
  return (
    <div className={`rounded-lg border p-3 ${tone}`}>
      <div className="mb-1.5 text-xs font-semibold">{heading}</div>
      <ul className="list-disc space-y-0.5 pl-4 text-xs text-slate-300">
        {items.map((item) => (
          <li key={item}>{item}</li>
        ))}
      </ul>
    </div>
  );
}
