import { defineConfig } from 'vite';

// The build output is embedded into the program; QUILLVANE_UI_OUT lets the
// C++ build put it into its own build folder.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: process.env.QUILLVANE_UI_OUT ?? 'dist',
    emptyOutDir: true,
    target: 'es2022',
  },
});
