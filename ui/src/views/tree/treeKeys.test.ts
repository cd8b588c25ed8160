import { describe, expect, it } from 'vitest';
import { file, folder } from '../../../test-support/records';
import type { TreeRowData } from './rows';
import { treeKeyAction, type TreeKeyAction } from './treeKeys';

// The listed rows: C:/ and docs and empty open, sub closed, empty open with
// nothing listed below it.
const rows: TreeRowData[] = [
  [folder('C:/'), 0],
  [folder('C:/docs'), 1],
  [file('C:/docs/a.txt', 1), 2],
  [folder('C:/docs/sub'), 2],
  [file('C:/b.txt', 1), 1],
  [folder('C:/empty'), 1],
  [file('C:/z.log', 1), 1],
].map(([node, depth]) => ({ node, depth, parentSize: 1 }) as TreeRowData);
const expanded = new Set(['C:/', 'C:/docs', 'C:/empty']);
const at = (path: string | null) => (path === null ? -1 : rows.findIndex((r) => r.node.path === path));
const path = (index: number) => rows[index]!.node.path;

// "Shift+ArrowDown" as a key press.
function press(keys: string) {
  const parts = keys.split('+');
  const key = parts.pop()!;
  const has = (m: string) => parts.includes(m);
  return { key, shiftKey: has('Shift'), ctrlKey: has('Ctrl'), altKey: has('Alt'), metaKey: has('Meta') };
}

// An action in words, with paths for indices.
function told(action: TreeKeyAction | null): string | null {
  if (action === null) return null;
  if (action.kind === 'none') return 'none';
  if (action.kind === 'range') return `range ${path(action.from)} .. ${path(action.to)}`;
  return `${action.kind} ${path(action.index)}`;
}

describe('the tree keys', () => {
  it.each<[string, string | null, string | null, string | null]>([
    // key, current row, anchor, what happens
    ['ArrowDown', 'C:/docs', 'C:/docs', 'select C:/docs/a.txt'],
    ['ArrowUp', 'C:/docs/a.txt', 'C:/docs/a.txt', 'select C:/docs'],
    // the ends hold, and are still a plain selection (a range collapses)
    ['ArrowUp', 'C:/', 'C:/z.log', 'select C:/'],
    ['ArrowDown', 'C:/z.log', 'C:/z.log', 'select C:/z.log'],
    ['Home', 'C:/b.txt', 'C:/b.txt', 'select C:/'],
    ['End', 'C:/docs', 'C:/docs', 'select C:/z.log'],
    // by the page of 3 rows, stopping at the ends
    ['PageDown', 'C:/docs', 'C:/docs', 'select C:/b.txt'],
    ['PageDown', 'C:/b.txt', 'C:/b.txt', 'select C:/z.log'],
    ['PageUp', 'C:/b.txt', 'C:/b.txt', 'select C:/docs'],
    ['PageUp', 'C:/docs', 'C:/docs', 'select C:/'],
    // no current row listed: moves start at the top, End goes to the end
    ['ArrowDown', null, null, 'select C:/'],
    ['ArrowUp', null, null, 'select C:/'],
    ['PageDown', null, null, 'select C:/'],
    ['End', null, null, 'select C:/z.log'],
    ['ArrowRight', null, null, 'select C:/'],
    ['Enter', null, null, 'none'],
    // Shift reaches from the anchor, which stays
    ['Shift+ArrowDown', 'C:/docs', 'C:/docs', 'range C:/docs .. C:/docs/a.txt'],
    ['Shift+ArrowDown', 'C:/docs/sub', 'C:/docs', 'range C:/docs .. C:/b.txt'],
    ['Shift+ArrowUp', 'C:/docs/a.txt', 'C:/b.txt', 'range C:/b.txt .. C:/docs'],
    ['Shift+End', 'C:/docs', 'C:/docs', 'range C:/docs .. C:/z.log'],
    ['Shift+Home', 'C:/b.txt', 'C:/docs/a.txt', 'range C:/docs/a.txt .. C:/'],
    ['Shift+PageDown', 'C:/', 'C:/', 'range C:/ .. C:/docs/sub'],
    // an anchor that is no longer listed: a plain selection, as Shift+click
    ['Shift+ArrowDown', 'C:/docs', null, 'select C:/docs/a.txt'],
    ['Shift+ArrowDown', null, 'C:/docs', 'select C:/'],
    // Right opens a closed folder, goes into an open one, does nothing on a file
    ['ArrowRight', 'C:/docs/sub', 'C:/docs/sub', 'open C:/docs/sub'],
    ['ArrowRight', 'C:/docs', 'C:/docs', 'select C:/docs/a.txt'],
    ['ArrowRight', 'C:/empty', 'C:/empty', 'none'],
    ['ArrowRight', 'C:/b.txt', 'C:/b.txt', 'none'],
    // Left closes an open folder, else goes to the parent
    ['ArrowLeft', 'C:/docs', 'C:/docs', 'close C:/docs'],
    ['ArrowLeft', 'C:/empty', 'C:/empty', 'close C:/empty'],
    ['ArrowLeft', 'C:/docs/sub', 'C:/docs/sub', 'select C:/docs'],
    ['ArrowLeft', 'C:/docs/a.txt', 'C:/docs/a.txt', 'select C:/docs'],
    ['ArrowLeft', 'C:/z.log', 'C:/z.log', 'select C:/'],
    ['ArrowLeft', 'C:/', 'C:/', 'close C:/'],
    // Enter toggles folders only
    ['Enter', 'C:/docs', 'C:/docs', 'close C:/docs'],
    ['Enter', 'C:/docs/sub', 'C:/docs/sub', 'open C:/docs/sub'],
    ['Enter', 'C:/b.txt', 'C:/b.txt', 'none'],
    // the row menu on the current row
    ['ContextMenu', 'C:/b.txt', 'C:/docs', 'menu C:/b.txt'],
    ['Shift+F10', 'C:/docs', 'C:/docs', 'menu C:/docs'],
    ['ContextMenu', null, null, 'none'],
    // keys that are not the tree's, or with modifiers that belong to others
    ['F10', 'C:/docs', 'C:/docs', null],
    ['a', 'C:/docs', 'C:/docs', null],
    ['Delete', 'C:/docs', 'C:/docs', null],
    ['Tab', 'C:/docs', 'C:/docs', null],
    ['Ctrl+ArrowDown', 'C:/docs', 'C:/docs', null],
    ['Alt+ArrowLeft', 'C:/docs', 'C:/docs', null],
    ['Meta+Home', 'C:/docs', 'C:/docs', null],
    ['Ctrl+ContextMenu', 'C:/docs', 'C:/docs', null],
    ['Shift+ArrowRight', 'C:/docs/sub', 'C:/docs/sub', null],
    ['Shift+Enter', 'C:/docs', 'C:/docs', null],
  ])('%s from %s (anchor %s): %s', (keys, current, anchor, want) => {
    expect(told(treeKeyAction(press(keys), { rows, current: at(current), anchor: at(anchor), expanded, pageRows: 3 }))).toBe(want);
  });

  it.each(['ArrowDown', 'End', 'ArrowLeft', 'Enter', 'ContextMenu'])('%s with no rows listed is taken and does nothing', (key) => {
    expect(treeKeyAction(press(key), { rows: [], current: -1, anchor: -1, expanded, pageRows: 3 })).toEqual({ kind: 'none' });
  });

  it('moves a row at a time when no whole row fits in the view', () => {
    const state = { rows, current: at('C:/docs'), anchor: -1, expanded, pageRows: 0 };
    expect(told(treeKeyAction(press('PageDown'), state))).toBe('select C:/docs/a.txt');
  });
});
