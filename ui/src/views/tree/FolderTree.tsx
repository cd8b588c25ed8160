// The folder tree's place in the result screen.
export { FolderTreeList as FolderTree } from './FolderTreeList';
