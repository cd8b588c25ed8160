// The three actions on the current selection: stage it for deletion, or
// open the confirmation dialog to delete it to the bin or permanently. The
// selection itself is left as it is.
import { ListPlus, Recycle, Trash2 } from 'lucide-react';
import { currentSelectedItems, useSelectedCount } from '../../shared/hooks/useSelectedItems';
import { useDeletionQueueStore } from '../../shared/stores/deletionQueueStore';
import { useDeleteDialog } from '../../shared/deletion/DeleteDialogHost';
import { foldedGap, foldingText, groupButton } from './buttons';

export function SelectionActions() {
  const count = useSelectedCount();
  const openDeleteDialog = useDeleteDialog();
  const none = count === 0;
  const label = (text: string) => (
    <span className={none ? foldedGap : ''}>
      <span className={foldingText}>{text}</span>
      {!none && ` (${count})`}
    </span>
  );

  return (
    <div data-part="selection" className="flex items-center gap-2">
      <div className="h-5 w-px bg-slate-700" />
      <button
        type="button"
        className={`${groupButton} disabled:opacity-40`}
        title="Add the selected items to the deletion queue"
        disabled={none}
        onClick={() => useDeletionQueueStore.getState().stageMany(currentSelectedItems())}
      >
        <ListPlus size={14} aria-hidden="true" />
        {label('Stage for Deletion')}
      </button>
      <button
        type="button"
        className={`${groupButton} disabled:opacity-40`}
        title="Delete the selected items to the Recycle Bin"
        disabled={none}
        onClick={() => openDeleteDialog(currentSelectedItems(), false)}
      >
        <Recycle size={14} aria-hidden="true" />
        {label('Recycle Bin')}
      </button>
      <button
        type="button"
        className="flex items-center gap-1.5 whitespace-nowrap rounded-md border border-red-500/40 px-2.5 py-1 text-xs text-red-300 enabled:hover:bg-red-500/10 disabled:opacity-40"
        title="Permanently delete the selected items (bypasses the Recycle Bin)"
        disabled={none}
        onClick={() => openDeleteDialog(currentSelectedItems(), true)}
      >
        <Trash2 size={14} aria-hidden="true" />
        {label('Permanently Delete')}
      </button>
    </div>
  );
}
