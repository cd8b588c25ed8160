// The tree's selection rule: what a click or a tree key does to the
// selection, worked out from the listed rows alone.
import type { TreeRowData } from './rows';
import type { TreeKeyAction } from './treeKeys';

export type SelectionStep =
  // The listed rows from `first` to `last`; `current` becomes the current row.
  | { kind: 'range'; first: number; last: number; current: string }
  | { kind: 'toggle'; path: string }
  // A plain selection. A folder becomes the heat maps' root at once (a
  // click), or once the keys rest (holding an arrow key through a large
  // folder asks for no subtree per row); anything else leaves the root.
  | { kind: 'one'; path: string; root: 'now' | 'rested' | null };

export interface Click {
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

const indexOf = (rows: readonly TreeRowData[], path: string | null) => (path === null ? -1 : rows.findIndex((r) => r.node.path === path));

const range = (rows: readonly TreeRowData[], from: number, to: number): SelectionStep => ({
  kind: 'range',
  first: Math.min(from, to),
  last: Math.max(from, to),
  current: rows[to]!.node.path,
});

const one = (rows: readonly TreeRowData[], index: number, root: 'now' | 'rested'): SelectionStep => {
  const { node } = rows[index]!;
  return { kind: 'one', path: node.path, root: node.kind === 'folder' ? root : null };
};

// Shift reaches from the anchor when both are listed, Ctrl (or Cmd) toggles
// the row, a plain click selects it alone.
export function clickStep(rows: readonly TreeRowData[], path: string, click: Click, anchor: string | null): SelectionStep {
  const to = indexOf(rows, path);
  if (click.shiftKey && anchor !== null) {
    const from = indexOf(rows, anchor);
    if (from >= 0 && to >= 0) return range(rows, from, to);
  }
  if (click.ctrlKey || click.metaKey) return { kind: 'toggle', path };
  return to >= 0 ? one(rows, to, 'now') : { kind: 'one', path, root: null };
}

export function keyStep(rows: readonly TreeRowData[], action: Extract<TreeKeyAction, { kind: 'select' | 'range' }>): SelectionStep {
  return action.kind === 'range' ? range(rows, action.from, action.to) : one(rows, action.index, 'rested');
}
