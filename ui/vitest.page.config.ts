import { defineConfig } from 'vitest/config';

// The built page in headless Chromium with the scripted bridge (page-tests/).
export default defineConfig({
  test: {
    include: ['page-tests/**/*.page.test.ts'],
    environment: 'node',
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // Each file drives a browser of its own.
    maxWorkers: 3,
  },
});
