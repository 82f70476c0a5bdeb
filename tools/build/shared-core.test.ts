import { describe, expect, it } from 'vitest';
import { inSharedCore } from './shared-core';

const src = '/repo/src';

describe('the shared core', () => {
  it.each([
    ['the bridge core', '/repo/src/platform/bridge/core.ts', true],
    ['the current window', '/repo/src/platform/bridge/window.ts', true],
    ['the hardening', '/repo/src/platform/harden.ts', true],
    ['the settings store', '/repo/src/store/settings.store.ts', true],
    ['the queue model both pages read', '/repo/src/features/player/queue/queue-model.ts', true],
    ['a part of the UI kit', '/repo/src/ui/icons/icon.tsx', true],
    ['an image the UI kit names', '/repo/src/assets/images/login-artists.webp', true],
    ['react-dom', '/repo/node_modules/react-dom/cjs/react-dom-client.production.js', true],
    ['zustand, with a query', '/repo/node_modules/zustand/esm/index.mjs?v=1', true],
    ['the main page’s plugin wrappers', '/repo/src/platform/bridge/plugins.ts', false],
    ['a bridge wrapper added for the main page', '/repo/src/platform/bridge/http.ts', false],
    ['a store only the main page has', '/repo/src/store/layout.store.ts', false],
    ['a feature’s store', '/repo/src/features/player/player.store.ts', false],
    ['the dialog frame', '/repo/src/components/modal.tsx', false],
    ['the entry’s theme', '/repo/src/theme/theme.ts', false],
    ['a package of the main page', '/repo/node_modules/@tanstack/react-query/build/modern/index.js', false],
    ['a package named like a shared one', '/repo/node_modules/react-router/dist/index.mjs', false],
    ['a file outside the sources', '/elsewhere/src/ui/slider.tsx', false],
  ])('%s', (_name, id, shared) => {
    expect(inSharedCore(id, src)).toBe(shared);
  });
});
