import { describe, expect, it } from 'vitest';
import { file } from '../../../test-support/records';
import type { DuplicateGroup } from '../../shared/types';
import { indexReport, planStaging, stagingMessage } from './staging';

const group = (...paths: string[]): DuplicateGroup => ({ size: 7, wasted: 7 * (paths.length - 1), files: paths.map((p) => file(p, 7)) });
const index = indexReport({
  groups: [group('A', 'B', 'C'), group('D', 'E'), group('F', 'G')],
  totalWasted: 0,
  redundantFiles: 0,
  truncated: false,
});
const queueOf = (...paths: string[]) => new Map(paths.map((p) => [p, null]));

describe('staging copies so one of each group stays', () => {
  it.each([
    ['all three copies ticked: the last stays', ['A', 'B', 'C'], [], ['A', 'B'], 1],
    ['in any tick order the group’s last copy stays', ['C', 'A', 'B'], [], ['A', 'B'], 1],
    ['two of three ticked, the third free: both go', ['A', 'B'], [], ['A', 'B'], 0],
    ['the only open copy of a group whose other is queued stays', ['E'], ['D'], [], 1],
    ['the last ticked copy that is not queued yet stays', ['A', 'B', 'C'], ['C'], ['A', 'C'], 1],
    ['a group fully queued already gains no protection', ['D', 'E'], ['D', 'E'], ['D', 'E'], 0],
    ['groups are judged each on their own', ['A', 'B', 'C', 'D', 'E', 'F'], [], ['A', 'B', 'D', 'F'], 2],
    ['a path outside the report is skipped', ['Z', 'A'], [], ['A'], 0],
  ])('%s', (_, ticked, queued, staged, kept) => {
    const plan = planStaging(index, ticked, queueOf(...queued));
    expect(plan.staged.map((i) => i.path)).toEqual(staged);
    expect(plan.kept).toBe(kept);
  });

  it('stages plain file entries without a source', () => {
    expect(planStaging(index, ['A'], queueOf()).staged).toEqual([{ path: 'A', name: 'A', size: 7, isFolder: false }]);
  });

  it.each([
    [2, 1, 'Staged 2. Kept 1 file so every group still has one copy.'],
    [0, 1, 'Staged 0. Kept 1 file so every group still has one copy.'],
    [3, 2, 'Staged 3. Kept 2 files so every group still has one copy.'],
    [2, 0, 'Staged 2 for deletion. Review them in the deletion queue.'],
  ])('%s staged and %s kept read: %s', (staged, kept, text) => {
    const items = Array.from({ length: staged }, (_, i) => ({ path: `${i}`, name: '', size: 0, isFolder: false }));
    expect(stagingMessage({ staged: items, kept })).toBe(text);
  });
});
