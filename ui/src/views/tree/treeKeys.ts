// The folder tree's keys, as a file manager's tree list has them: what a
// key does from the current row, worked out from the listed rows alone.
import type { TreeRowData } from './rows';

export interface TreeKeyPress {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export type TreeKeyAction =
  // A plain selection of the row, as a click makes it.
  | { kind: 'select'; index: number }
  // The rows from `from` to `to` (either order); `to` becomes the current row.
  | { kind: 'range'; from: number; to: number }
  | { kind: 'open'; index: number }
  | { kind: 'close'; index: number }
  | { kind: 'menu'; index: number }
  // A tree key with nothing to do here: taken all the same, so the view
  // does not scroll under the user instead.
  | { kind: 'none' };

export interface TreeKeyState {
  rows: readonly TreeRowData[];
  // The listed index of the current row and of the range anchor, -1 when not listed.
  current: number;
  anchor: number;
  expanded: ReadonlySet<string>;
  // Rows that fit in the view, for PageUp and PageDown.
  pageRows: number;
}

const moves = new Set(['ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

const isOpen = (row: TreeRowData, expanded: ReadonlySet<string>) => row.node.kind === 'folder' && expanded.has(row.node.path);

function moveTarget(key: string, { rows, current, pageRows }: TreeKeyState): number {
  const last = rows.length - 1;
  const page = Math.max(1, pageRows);
  if (key === 'Home') return 0;
  if (key === 'End') return last;
  // With no current row, every other move starts at the top.
  if (current < 0) return 0;
  const step = { ArrowUp: -1, ArrowDown: 1, PageUp: -page, PageDown: page }[key] ?? 0;
  return Math.min(last, Math.max(0, current + step));
}

// The action of a key, or null for a key the tree leaves alone.
export function treeKeyAction(press: TreeKeyPress, state: TreeKeyState): TreeKeyAction | null {
  const { key, shiftKey } = press;
  if (press.ctrlKey || press.altKey || press.metaKey) return null;
  const { rows, current, anchor, expanded } = state;
  const none = { kind: 'none' } as const;

  if (key === 'ContextMenu' || (key === 'F10' && shiftKey)) return current >= 0 ? { kind: 'menu', index: current } : none;
  if (moves.has(key)) {
    if (rows.length === 0) return none;
    const to = moveTarget(key, state);
    return shiftKey && anchor >= 0 && current >= 0 ? { kind: 'range', from: anchor, to } : { kind: 'select', index: to };
  }
  if (shiftKey || (key !== 'ArrowLeft' && key !== 'ArrowRight' && key !== 'Enter')) return null;

  if (current < 0) return key === 'Enter' || rows.length === 0 ? none : { kind: 'select', index: 0 };
  const row = rows[current]!;
  if (key === 'Enter') {
    if (row.node.kind !== 'folder') return none;
    return isOpen(row, expanded) ? { kind: 'close', index: current } : { kind: 'open', index: current };
  }
  if (key === 'ArrowRight') {
    if (row.node.kind !== 'folder') return none;
    if (!isOpen(row, expanded)) return { kind: 'open', index: current };
    const next = rows[current + 1];
    return next && next.depth > row.depth ? { kind: 'select', index: current + 1 } : none;
  }
  if (isOpen(row, expanded)) return { kind: 'close', index: current };
  for (let i = current - 1; i >= 0; i -= 1) if (rows[i]!.depth < row.depth) return { kind: 'select', index: i };
  return none;
}
