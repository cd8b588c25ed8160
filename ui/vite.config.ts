import tailwindcss from '@tailwindcss/vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The dev server's page runs against the page tests' scripted bridge
// (dev/bridge.ts), loaded before the page's own script; a build has none.
const devBridge = (): Plugin => ({
  name: 'quillvane-dev-bridge',
  apply: 'serve',
  transformIndexHtml: () => [{ tag: 'script', attrs: { type: 'module', src: '/dev/bridge.ts' }, injectTo: 'head' }],
});

// The build output is embedded into the program; QUILLVANE_UI_OUT lets the
// C++ build put it into its own build folder.
export default defineConfig({
  base: '/',
  plugins: [tailwindcss(), devBridge()],
  build: {
    outDir: process.env.QUILLVANE_UI_OUT ?? 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // The page's policy allows no inline script and no module preload shim.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // One style sheet, loaded with the page: a later screen's code brings
    // no sheet of its own that would restyle the page when it comes.
    cssCodeSplit: false,
    rolldownOptions: {
      // "use client" marks of the icon library mean nothing to a page that only runs in the client.
      onLog(level, log, handler) {
        if (log.code === 'MODULE_LEVEL_DIRECTIVE') return;
        handler(level, log);
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // The layout tests compare whole hierarchies of thousands of tiles: a few
    // seconds each while CTest runs every suite at once.
    testTimeout: 30_000,
  },
});
