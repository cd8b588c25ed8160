// The selected paths: either some given one by one, or a run of the rows of
// a list kept as its two ends. Selecting a range of a hundred thousand rows
// then costs nothing per row; the rows drawn ask by their index, and a set
// of the paths is made only when something asks by path.
import type { TreeNode } from '../types';

interface Row {
  readonly node: TreeNode;
}

export class SelectedPaths implements Iterable<string> {
  readonly size: number;
  // The rows from `first` to `last`, both included, when it is a range.
  readonly rows: readonly Row[] | null;
  readonly first: number;
  readonly last: number;
  #set: ReadonlySet<string> | null;

  private constructor(set: ReadonlySet<string> | null, rows: readonly Row[] | null, first: number, last: number) {
    this.#set = set;
    this.rows = rows;
    this.first = first;
    this.last = last;
    this.size = set ? set.size : last - first + 1;
  }

  static of(paths: Iterable<string>): SelectedPaths {
    return new SelectedPaths(new Set(paths), null, 0, -1);
  }

  // The list must not change afterwards; its paths are distinct.
  static range(rows: readonly Row[], first: number, last: number): SelectedPaths {
    return new SelectedPaths(null, rows, first, last);
  }

  asSet(): ReadonlySet<string> {
    if (!this.#set) {
      const set = new Set<string>();
      for (let i = this.first; i <= this.last; i += 1) set.add(this.rows![i]!.node.path);
      this.#set = set;
    }
    return this.#set;
  }

  // The same paths held as a set: a range no longer keeps its list (and
  // the tree of that list) alive.
  detached(): SelectedPaths {
    return this.rows ? new SelectedPaths(this.asSet(), null, 0, -1) : this;
  }

  has(path: string): boolean {
    return this.asSet().has(path);
  }

  // Whether the index-th row of `rows` is selected: by its index when the
  // range was taken from this very list.
  hasRow(rows: readonly Row[], index: number): boolean {
    if (rows === this.rows) return index >= this.first && index <= this.last;
    return this.size > 0 && this.has(rows[index]!.node.path);
  }

  *[Symbol.iterator](): Iterator<string> {
    if (this.#set) {
      yield* this.#set;
      return;
    }
    for (let i = this.first; i <= this.last; i += 1) yield this.rows![i]!.node.path;
  }
}
