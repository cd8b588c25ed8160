// The "File Types" tab: the visible categories as a treemap, the hidden ones
// apart, and the chosen category's 1,000 largest files.
import { Eye, EyeOff } from 'lucide-react';
import { useCallback, useMemo, useState } from 'react';
import { listCategoryFiles } from '../../shared/bridge/commands';
import { categoryColors } from '../../shared/formats/categories';
import { formatBytes, formatCount } from '../../shared/formats/numbers';
import { brighter, tileGradient } from '../../shared/formats/shade';
import { byAllocated, categorySize } from '../../shared/formats/sizes';
import { useElementSize } from '../../shared/hooks/useElementSize';
import { useSizeMode } from '../../shared/hooks/useSizeMode';
import { useHiddenFileTypesStore } from '../../shared/stores/hiddenFileTypesStore';
import { usePrunesAnswered } from '../../shared/stores/prunedStore';
import { useScanStore } from '../../shared/stores/scanStore';
import type { FileCategory } from '../../shared/types';
import { Spinner } from '../../shared/ui/Spinner';
import { OneItemMenu } from '../../shared/ui/HideItemMenu';
import { capitalised, categoriesBySize, categoryFilesHeading, layoutCategories, listLimit } from './categories';
import { FileRow } from './FileRow';
import { useFileList } from './useFileList';

interface Menu {
  x: number;
  y: number;
  category: FileCategory;
  action: 'hide' | 'show';
}

const none: never[] = [];

export function FileTypesView() {
  const drive = useScanStore((s) => s.selectedDrive);
  const totals = useScanStore((s) => s.result?.categoryTotals ?? none);
  const hidden = useHiddenFileTypesStore((s) => s.hidden);
  const sizeMode = useSizeMode();
  const [areaRef, { width, height }] = useElementSize<HTMLDivElement>();
  const [chosen, setChosen] = useState<FileCategory | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);

  const split = useMemo(() => categoriesBySize(totals, hidden, sizeMode), [totals, hidden, sizeMode]);
  // The choice moves to the largest visible category when its own is not
  // visible; with none visible it stays.
  const current =
    split.visible.length === 0 || split.visible.some((t) => t.category === chosen) ? chosen : split.visible[0]!.category;
  if (current !== chosen) setChosen(current);

  const tiles = useMemo(() => layoutCategories(split.visible, sizeMode, width, height), [split.visible, sizeMode, width, height]);
  // Asked again once a deletion's prune of the drive has answered.
  const pruned = usePrunesAnswered(drive);
  const { files, loading } = useFileList(
    drive === null || current === null ? null : `${drive}|${current}|${sizeMode}`,
    () => listCategoryFiles(drive!, current!, listLimit, byAllocated(sizeMode)),
    pruned,
  );

  const choose = (action: Menu['action']) => {
    if (!menu) return;
    const store = useHiddenFileTypesStore.getState();
    if (action === 'hide') store.hide(menu.category);
    else store.show(menu.category);
  };

  let list;
  if (loading)
    list = (
      <div role="status" className="flex items-center justify-center gap-1 py-10 text-sm text-slate-500">
        <Spinner size={16} /> Loading files…
      </div>
    );
  else if (files.length === 0)
    list = (
      <div className="py-10 text-center text-sm text-slate-500">{current ? 'No files of this type.' : 'Select a file type.'}</div>
    );
  else
    list = (
      <>
        <div data-part="list-heading" className="px-3 py-2 text-xs text-slate-500">
          {categoryFilesHeading(files.length, current!)}
        </div>
        {files.map((file) => (
          <FileRow key={file.path} file={file} sizeMode={sizeMode} />
        ))}
      </>
    );

  return (
    <div data-view="file-types" className="flex min-h-0 flex-1 flex-col">
      <div className="relative min-h-0 flex-[2] border-b border-slate-800">
        <div ref={areaRef} data-part="category-map" data-tiles={tiles.length} className="absolute inset-0 p-1">
          {tiles.map(({ total, size, x0, y0, x1, y1 }) => {
            const color = categoryColors[total.category];
            const cat = capitalised(total.category);
            const count = formatCount(total.fileCount);
            return (
              <button
                key={total.category}
                type="button"
                data-category={total.category}
                aria-pressed={total.category === current}
                title={`${cat} · ${formatBytes(size)} · ${count} files: right-click to hide`}
                onClick={() => setChosen(total.category)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  setMenu({ x: e.clientX, y: e.clientY, category: total.category, action: 'hide' });
                }}
                className={`absolute flex flex-col justify-end overflow-hidden rounded-lg p-2 text-left text-white hover:brightness-110 ${
                  total.category === current ? 'outline-2 -outline-offset-2 outline-white' : ''
                }`}
                style={{ left: x0, top: y0, width: x1 - x0, height: y1 - y0, backgroundImage: tileGradient(brighter(color, 0.6), color) }}
              >
                {x1 - x0 > 64 && y1 - y0 > 30 && (
                  <>
                    <span className="truncate text-sm font-semibold text-shadow-sm">{cat}</span>
                    <span className="truncate text-xs text-shadow-sm">
                      {formatBytes(size)} · {count}
                    </span>
                  </>
                )}
              </button>
            );
          })}
        </div>
      </div>
      {split.hidden.length > 0 && (
        <div data-part="hidden-types" className="flex shrink-0 flex-wrap items-center gap-1.5 border-b border-slate-800 px-3 py-2 text-xs">
          <span className="font-medium text-slate-500">Hidden:</span>
          {split.hidden.map((total) => (
            <button
              key={total.category}
              type="button"
              data-category={total.category}
              title={`${capitalised(total.category)} · ${formatBytes(categorySize(total, sizeMode))}. Click to show`}
              onClick={() => useHiddenFileTypesStore.getState().show(total.category)}
              onContextMenu={(e) => {
                e.preventDefault();
                setMenu({ x: e.clientX, y: e.clientY, category: total.category, action: 'show' });
              }}
              className="flex items-center gap-1.5 rounded-full border border-slate-700 bg-slate-800/60 py-0.5 pr-1.5 pl-2 text-slate-300 hover:bg-slate-700 hover:text-white"
            >
              <span className="size-2 rounded-full" style={{ backgroundColor: categoryColors[total.category] }} />
              {capitalised(total.category)}
              <Eye size={13} className="text-slate-400" aria-hidden="true" />
            </button>
          ))}
        </div>
      )}
      <div data-part="file-list" className="min-h-0 flex-[3] overflow-y-auto py-1">
        {list}
      </div>
      {menu && (
        <OneItemMenu
          x={menu.x}
          y={menu.y}
          rightRoom={180}
          icon={menu.action === 'hide' ? <EyeOff size={15} aria-hidden="true" /> : <Eye size={15} aria-hidden="true" />}
          label={menu.action === 'hide' ? 'Hide File Type' : 'Show File Type'}
          onChoose={() => choose(menu.action)}
          onClose={closeMenu}
        />
      )}
    </div>
  );
}
