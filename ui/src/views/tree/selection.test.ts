import { describe, expect, it } from 'vitest';
import { file, folder } from '../../../test-support/records';
import type { TreeRowData } from './rows';
import { clickStep, keyStep, type SelectionStep } from './selection';

const rows: TreeRowData[] = [
  [folder('C:/'), 0],
  [folder('C:/docs'), 1],
  [file('C:/docs/a.txt', 1), 2],
  [file('C:/b.txt', 1), 1],
  [folder('C:/empty'), 1],
].map(([node, depth]) => ({ node, depth, parentSize: 1 }) as TreeRowData);
const path = (index: number) => rows[index]!.node.path;
const at = (p: string) => rows.findIndex((r) => r.node.path === p);

// "Shift+Ctrl" as the modifiers of a click.
const click = (mods: string) => ({ shiftKey: mods.includes('Shift'), ctrlKey: mods.includes('Ctrl'), metaKey: mods.includes('Meta') });

// A step in words, with paths for indices.
function told(step: SelectionStep): string {
  if (step.kind === 'range') return `range ${path(step.first)} .. ${path(step.last)}, current ${step.current}`;
  if (step.kind === 'toggle') return `toggle ${step.path}`;
  return `one ${step.path}${step.root ? `, root ${step.root}` : ''}`;
}

describe('the tree selection', () => {
  it.each<[string, string, string | null, string]>([
    // modifiers, clicked row, anchor, what happens
    ['', 'C:/docs', null, 'one C:/docs, root now'],
    ['', 'C:/b.txt', 'C:/docs', 'one C:/b.txt'],
    // a row no longer listed is still selected, and moves no root
    ['', 'C:/gone', null, 'one C:/gone'],
    // Shift reaches from the anchor either way; the clicked row is current
    ['Shift', 'C:/b.txt', 'C:/docs', 'range C:/docs .. C:/b.txt, current C:/b.txt'],
    ['Shift', 'C:/', 'C:/docs/a.txt', 'range C:/ .. C:/docs/a.txt, current C:/'],
    ['Shift', 'C:/docs', 'C:/docs', 'range C:/docs .. C:/docs, current C:/docs'],
    // without a listed anchor or row, Shift falls back to what the rest says
    ['Shift', 'C:/docs', null, 'one C:/docs, root now'],
    ['Shift', 'C:/docs', 'C:/gone', 'one C:/docs, root now'],
    ['Shift+Ctrl', 'C:/gone', 'C:/docs', 'toggle C:/gone'],
    // Ctrl and Cmd toggle, listed or not
    ['Ctrl', 'C:/docs', 'C:/b.txt', 'toggle C:/docs'],
    ['Meta', 'C:/b.txt', null, 'toggle C:/b.txt'],
    ['Shift+Ctrl', 'C:/b.txt', 'C:/docs', 'range C:/docs .. C:/b.txt, current C:/b.txt'],
  ])('a %s click on %s (anchor %s): %s', (mods, clicked, anchor, want) => {
    expect(told(clickStep(rows, clicked, click(mods), anchor))).toBe(want);
  });

  it.each<[Parameters<typeof keyStep>[1], string]>([
    // a folder from the keys follows once they rest, a file never
    [{ kind: 'select', index: at('C:/empty') }, 'one C:/empty, root rested'],
    [{ kind: 'select', index: at('C:/docs/a.txt') }, 'one C:/docs/a.txt'],
    [{ kind: 'range', from: at('C:/b.txt'), to: at('C:/docs') }, 'range C:/docs .. C:/b.txt, current C:/docs'],
    [{ kind: 'range', from: at('C:/docs'), to: at('C:/empty') }, 'range C:/docs .. C:/empty, current C:/empty'],
  ])('the key action %o: %s', (action, want) => {
    expect(told(keyStep(rows, action))).toBe(want);
  });
});
