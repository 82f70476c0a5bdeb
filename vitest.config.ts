import { defineConfig } from 'vitest/config';
import { frontEndDefines } from './tools/build/build-profile.ts';

export default defineConfig({
  define: frontEndDefines(),
  test: {
    passWithNoTests: true,
    projects: [
      {
        // The root's build-profile constants (the site origin) reach the page's modules too.
        extends: true,
        test: {
          name: 'front-end',
          include: ['src/**/*.test.{ts,tsx}', 'tools/**/*.test.{ts,tsx}'],
          exclude: ['tools/demo-service/**'],
          environment: 'node',
        },
      },
      {
        // Starts the demo service on free loopback ports; its media and keys come from
        // tools/demo-service/setup.sh, which the suite runs first (a no-op when current).
        test: {
          name: 'demo-service',
          include: ['tools/demo-service/**/*.test.mjs'],
          environment: 'node',
          testTimeout: 30_000,
          hookTimeout: 120_000,
        },
      },
    ],
  },
});
