import { defineConfig } from 'vitest/config';

// Browser tests: Debian's Chromium through playwright-core against the built pages
// (npm run build first), served from 127.0.0.1 with the shell's policy and a fake bridge.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
