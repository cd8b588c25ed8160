// Tree paths keep '/'; on screen, in tooltips and when copied they read
// with '\' (C:/Users/ann reads C:\Users\ann).
export const displayPath = (path: string) => path.replaceAll('/', '\\');
