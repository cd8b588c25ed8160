import { runDeletion } from '../deletion/run';

const actions = { run: runDeletion } as const;

// The deletion run; the same function for every caller.
export const useDeleteActions = () => actions;
