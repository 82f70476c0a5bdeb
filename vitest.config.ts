import { defineConfig } from 'vitest/config';
import { frontEndDefines } from './tools/build/build-profile.ts';

export default defineConfig({
  define: frontEndDefines(),
  test: {
    include: ['src/**/*.test.{ts,tsx}', 'tools/**/*.test.{ts,tsx}'],
    environment: 'node',
    passWithNoTests: true,
  },
});
