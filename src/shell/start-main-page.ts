// What runs when the main page's script has loaded, before its first render, in a fixed order;
// and the root view's one-time wiring after it mounts. Steps that belong to features outside
// the shell are handed in by the root view and run at their place in the order.
import type { QueryClient } from '@tanstack/react-query';
import { watchConnectivity } from '../api/connectivity';
import { installEventDelivery, listen, shellMeta } from '../platform/bridge';
import { installHardening } from '../platform/harden';
import { followAccountTheme, loadSettings, watchSystemTheme } from '../store/settings.store';
import { subscribeAccountResets, type AuthStatus, type AuthStatusSource } from './account-resets';
import { appNavigation } from './app-navigation';
import { layoutStore } from './layout/layout-store';
import { appQueryClient } from './query-cache';
import { appRouter } from './router/app-router';

/** The auth store as start-up sees it: the status, and the user record for the account theme. */
export type StartAuthState = { status: AuthStatus; user?: { theme?: unknown } | null };

export interface MainPageServices {
  /** Keeps the cached queries in step with the in-page change events. */
  subscribeQueryInvalidation?(client: QueryClient): void;
  startDownloads?(): void;
  watchWindowVisibility?(): void;
  startUpdateChecks?(): void;
  startAnalytics?(): void;
  startDeepLinks?(): void;
  startSharedLinkOffer?(): void;
  /** Starts the unread-count polling for a signed-in account; returns its stop. */
  startUnreadWatcher?(): () => void;
  resetUnreadCount?(): void;
}

export interface MainPageStart {
  /** Settles when the stored settings are applied. */
  settingsLoaded: Promise<void>;
}

let started: MainPageStart | undefined;

/** Only in-app addresses are opened from a toast; any page may emit page events. */
export function toastPath(payload: unknown): string | null {
  return typeof payload === 'string' && payload.startsWith('/') && !payload.startsWith('//') ? payload : null;
}

/** Runs once per page; later calls (StrictMode's second effect) get the first run's result. */
export function startMainPage(auth: AuthStatusSource<StartAuthState>, services: MainPageServices = {}): MainPageStart {
  if (started) return started;
  installEventDelivery();
  // 1. The query cache (`appQueryClient`) exists from the module's load.
  // 2.
  services.subscribeQueryInvalidation?.(appQueryClient);
  // 3.
  services.startDownloads?.();
  // 4.
  const settingsLoaded = loadSettings({ theme: true });
  watchSystemTheme();
  // 5–7.
  services.watchWindowVisibility?.();
  services.startUpdateChecks?.();
  services.startAnalytics?.();
  // 8.
  followAccountTheme({
    getState: () => ({ user: auth.getState().user }),
    subscribe: (listener) => auth.subscribe((state) => listener({ user: state.user })),
  });
  // 9.
  services.startDeepLinks?.();
  // 10. A toast the user activated opens its screen over whatever was showing.
  listen<unknown>(
    'toast://open',
    (payload) => {
      const path = toastPath(payload);
      if (path === null) return;
      appNavigation.closeOverlays();
      void appRouter.navigate(path);
    },
    { target: shellMeta().window },
  ).catch(() => undefined);
  // 11.
  services.startSharedLinkOffer?.();
  // 12.
  subscribeAccountResets(auth);
  // 13. One unread watcher per signed-in stretch.
  let stopUnread: (() => void) | undefined;
  auth.subscribe((state, previous) => {
    if (state.status === previous.status) return;
    stopUnread?.();
    stopUnread = undefined;
    if (state.status === 'signedIn') stopUnread = services.startUnreadWatcher?.();
    else services.resetUnreadCount?.();
  });

  started = { settingsLoaded };
  return started;
}

export interface RootWiringOptions {
  auth: AuthStatusSource;
  /** Stops playback; called whenever the session is found expired. */
  stopPlayer?(): void;
}

/**
 * The shell's part of the root view's wiring after it mounts, once the API client's handlers
 * are set and the auth bootstrap has started: the saved layout is restored, the player stops
 * when the session expires, and the web-view hardening and the connectivity watcher start.
 * Returns the removal of what it installed (the restore is not undone).
 */
export function installRootWiring(options: RootWiringOptions): () => void {
  void layoutStore.getState().restore();
  const offExpired = options.auth.subscribe((state, previous) => {
    if (state.status !== previous.status && state.status === 'expired') options.stopPlayer?.();
  });
  const offHardening = installHardening({ release: true });
  const offConnectivity = watchConnectivity();
  return () => {
    offExpired();
    offHardening();
    offConnectivity();
  };
}
