// The folder tree's place in the result screen.
export function FolderTree() {
  return <div data-view="tree" className="min-h-0 flex-1 overflow-auto" />;
}
