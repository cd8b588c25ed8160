// The confirmation dialog, drawn in one place for the tree, the toolbar and
// the queue. Each opens it through useDeleteDialog; a request lasts until
// the dialog closes or the one that opened it is no longer drawn (the queue's
// strip goes when the queue empties, the tree when its screen goes).
import { useCallback, useEffect, useState } from 'react';
import { create } from 'zustand';
import { useDeletionQueueStore } from '../stores/deletionQueueStore';
import type { QueueItem } from '../types';
import { DeleteConfirmDialog } from './DeleteConfirmDialog';

interface DeleteRequest {
  id: number;
  owner: symbol;
  // The queue is followed while the dialog is open.
  items: readonly QueueItem[] | 'queue';
  defaultPermanent?: boolean;
}

const useRequestStore = create<{ request: DeleteRequest | null }>(() => ({ request: null }));
let requests = 0;

const closeIf = (test: (request: DeleteRequest) => boolean) => {
  const { request } = useRequestStore.getState();
  if (request && test(request)) useRequestStore.setState({ request: null });
};

export type OpenDeleteDialog = (items: readonly QueueItem[] | 'queue', defaultPermanent?: boolean) => void;

export function useDeleteDialog(): OpenDeleteDialog {
  const [owner] = useState(() => Symbol('delete dialog owner'));
  useEffect(() => () => closeIf((r) => r.owner === owner), [owner]);
  return useCallback<OpenDeleteDialog>((items, defaultPermanent) => {
    requests += 1;
    useRequestStore.setState({ request: { id: requests, owner, items, defaultPermanent } });
  }, [owner]);
}

export function DeleteDialogHost() {
  const request = useRequestStore((s) => s.request);
  const staged = useDeletionQueueStore((s) => (request?.items === 'queue' ? s.staged : null));
  if (!request) return null;
  const { id } = request;
  return (
    <DeleteConfirmDialog
      // Every request starts afresh; a late close of an earlier one (its
      // deletion finishing after it went) leaves a newer one open.
      key={id}
      items={request.items === 'queue' ? staged! : request.items}
      defaultPermanent={request.defaultPermanent}
      onClose={() => closeIf((r) => r.id === id)}
    />
  );
}
