// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { registerOverlay } from './overlays';
import { appRouter } from './router/app-router';
import { startMainPage, toastPath, type StartAuthState } from './start-main-page';

// A bridge that answers every command with null (and listens with an id).
window.webkit = {
  messageHandlers: {
    ipc: {
      postMessage: async (text: string) => JSON.stringify({ ok: JSON.parse(text).cmd === 'plugin:event|listen' ? 1 : null }),
    },
  },
};

describe('main page start-up', () => {
  it('runs the services in order, once, and keeps one unread watcher per signed-in stretch', async () => {
    const log: string[] = [];
    const step = (name: string) => () => void log.push(name);
    const auth = createStore<StartAuthState>(() => ({ status: 'loading', user: null }));
    const services = {
      subscribeQueryInvalidation: step('invalidation'),
      startDownloads: step('downloads'),
      watchWindowVisibility: step('visibility'),
      startUpdateChecks: step('updates'),
      startAnalytics: step('analytics'),
      startDeepLinks: step('deep links'),
      startSharedLinkOffer: step('shared links'),
      startUnreadWatcher: () => {
        log.push('unread on');
        return () => log.push('unread off');
      },
      resetUnreadCount: step('unread 0'),
    };
    const first = startMainPage(auth, services);
    expect(startMainPage(auth, services)).toBe(first);
    await first.settingsLoaded;
    expect(log).toEqual(['invalidation', 'downloads', 'visibility', 'updates', 'analytics', 'deep links', 'shared links']);

    log.length = 0;
    auth.setState({ status: 'signedIn' });
    auth.setState({ user: { theme: 'light' } });
    auth.setState({ status: 'signedOut' });
    expect(log).toEqual(['unread on', 'unread off', 'unread 0']);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});

describe('toast activation', () => {
  it.each([
    ['/notifications', '/notifications'],
    ['/playlist/9', '/playlist/9'],
    ['', null],
    ['//elsewhere.example', null],
    ['https://elsewhere.example/x', null],
    [42, null],
  ])('opens %j as %j', (payload, expected) => {
    expect(toastPath(payload)).toBe(expected);
  });

  it('closes the overlays, then opens the toast’s screen', async () => {
    const open = { value: true };
    const off = registerOverlay('fullPlayer', {
      isOpen: () => open.value,
      subscribe: () => () => undefined,
      close: () => (open.value = false),
    });
    // The page listened through the bridge at start-up; deliver the event as the shell would.
    window.__shell_event?.({ event: 'toast://open', payload: '/notifications' });
    await Promise.resolve();
    off();
    expect(open.value).toBe(false);
    expect(appRouter.state.location.pathname).toBe('/notifications');
  });
});
