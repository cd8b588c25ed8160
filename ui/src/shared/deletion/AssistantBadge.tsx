// Marks an item that an AI assistant queued.
export function AssistantBadge({ title }: { title?: string }) {
  return (
    <span title={title} className="shrink-0 rounded bg-violet-500/20 px-1 text-[10px] font-semibold text-violet-300">
      AI
    </span>
  );
}
