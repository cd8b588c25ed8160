// The stored facts of one file or folder of the tree.
import { X } from 'lucide-react';
import { useId } from 'react';
import { categoryLabels } from '../../shared/formats/categories';
import { formatDateTime } from '../../shared/formats/dates';
import { formatBytes, formatCount } from '../../shared/formats/numbers';
import { displayPath } from '../../shared/formats/paths';
import type { TreeNode } from '../../shared/types';
import { Dialog } from '../../shared/ui/Dialog';
import { Name } from '../../shared/ui/Name';
import type { TreeRowData } from './rows';

function attributes(node: { isHidden: boolean; isSystem: boolean; isReadonly: boolean }): string {
  const words = [node.isHidden && 'Hidden', node.isSystem && 'System', node.isReadonly && 'Read-only'].filter(Boolean);
  return words.length === 0 ? 'None' : words.join(', ');
}

// The label and value rows, in the order shown.
export function propertyRows(node: TreeNode): [string, string][] {
  const size = node.kind === 'folder' ? node.totalSize : node.size;
  const rows: [string, string][] = [
    ['Name', node.name],
    ['Path', displayPath(node.path)],
    ['Size', `${formatBytes(size, 1)} (${formatCount(size)} bytes)`],
  ];
  if (node.kind === 'folder') {
    rows.push(['Files', formatCount(node.fileCount)], ['Subfolders', formatCount(node.subfolderCount)]);
    rows.push(['Modified', formatDateTime(node.modified)]);
    return rows;
  }
  const type = categoryLabels[node.category] ?? node.category;
  rows.push(
    ['Type', node.extension ? `${type} (.${node.extension})` : type],
    ['Created', formatDateTime(node.created)],
    ['Accessed', formatDateTime(node.accessed)],
    ['Modified', formatDateTime(node.modified)],
    ['Attributes', attributes(node)],
  );
  return rows;
}

interface Props {
  row: TreeRowData;
  onClose(): void;
}

export function PropertiesDialog({ row, onClose }: Props) {
  const title = useId();
  return (
    <Dialog labelledBy={title} shade={50} sectioned onOverlayClick={onClose}>
      <div data-view="properties">
        <div className="flex items-center justify-between border-b border-slate-800 px-5 py-3">
          <h2 id={title} className="text-sm font-semibold text-slate-100">
            Properties
          </h2>
          <button
            type="button"
            aria-label="Close"
            title="Close"
            onClick={onClose}
            className="rounded p-1 text-slate-400 hover:bg-slate-800 hover:text-slate-200"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <dl className="flex flex-col gap-2 px-5 py-4 text-sm">
          {propertyRows(row.node).map(([label, value]) => (
            <div key={label} data-property={label} className="flex gap-3">
              <dt className="w-24 shrink-0 text-slate-500">{label}</dt>
              <dd className="min-w-0 text-slate-200 wrap-anywhere">
                <Name text={value} />
              </dd>
            </div>
          ))}
        </dl>
      </div>
    </Dialog>
  );
}
