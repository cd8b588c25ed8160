// Shows an item in the file manager, as a double click on it does anywhere;
// a failure is only logged.
import { openInExplorer } from './bridge/commands';

export const openShown = (path: string) =>
  openInExplorer(path).catch((e: unknown) => console.error('Failed to open in Explorer:', e));
