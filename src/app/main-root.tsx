import { QueryClientProvider } from '@tanstack/react-query';
import { useEffect, useLayoutEffect } from 'react';
import { accountGeneration, api, apiClient, siteOrigin, type Artist } from '../api';
import {
  ArtistChoice,
  auth,
  AuthEnvContext,
  closeSignOutDialog,
  codeTimers,
  ExpiredScreen,
  needsOnboarding,
  SignInScreen,
  SignOutDialog,
  useAuthState,
  type AuthEnv,
} from '../features/auth';
import { downloadsSummary } from '../features/downloads/account-store';
import { installHardening } from '../platform';
import { installEventDelivery, openUrl } from '../platform/bridge';
import { clearToasts } from '../platform/toast';
import { loadSettings, watchSystemTheme } from '../store/settings.store';
import { BareTitleBar } from '../shell/caption-buttons';
import { SignedInPlaceholder } from '../shell/signed-in-placeholder';
import { dismissLaunchScreen } from '../shell/splash';
import { ToastHost } from '../ui';
import { lazyModules, LazyModulesContext } from './lazy-modules';
import { queryClient } from './query-client';

const authEnv: AuthEnv = {
  auth,
  account: api.account,
  searchArtists: async (q, options) =>
    (await api.catalogue.searchKind('artists', q, options)).filter((e): e is Artist => e.type === undefined || e.type === 'artist'),
  timers: codeTimers,
  now: Date.now,
  openUrl,
  siteOrigin,
  downloadsSummary: () => downloadsSummary(),
};

let started = false;

/**
 * Page-wide start-up of the main window, once per page even under StrictMode's double effects.
 * The client's handlers are in place before the bootstrap's first request can meet a 401.
 */
function startMainPage(): void {
  if (started) return;
  started = true;
  installEventDelivery();
  watchSystemTheme();
  void loadSettings({ theme: true });

  apiClient.setHandlers({
    signedOut: (reason) => (reason === 'no-refresh-token' ? auth.markExpired() : auth.markSignedOut()),
  });
  // Leaving the signed-in state drops everything the page holds for that account; work still
  // running for it sees the generation move and discards its answers.
  auth.store.subscribe((state, previous) => {
    if (state.status === previous.status) return;
    if (previous.status === 'signedIn') {
      accountGeneration.raise();
      queryClient.clear();
      closeSignOutDialog();
      clearToasts();
    }
  });
  const offLoading = auth.store.subscribe((state) => {
    if (state.status === 'loading') return;
    offLoading();
    dismissLaunchScreen();
  });
  void auth.bootstrap();
}

function StatusScreen() {
  const status = useAuthState((s) => s.status);
  const onboarding = useAuthState(needsOnboarding);
  if (status === 'signedIn') return onboarding ? <ArtistChoice /> : <SignedInPlaceholder />;
  return (
    <div className={`bare-window${status === 'loading' ? '' : ' theme-dark'}`}>
      <BareTitleBar />
      {status === 'loading' ? <div id="app" /> : status === 'expired' ? <ExpiredScreen /> : <SignInScreen />}
    </div>
  );
}

/** The main window's root view: the screen for the sign-in status, the sign-out dialog, toasts. */
export function MainRoot() {
  useLayoutEffect(() => {
    document.documentElement.dir = 'rtl';
    document.documentElement.lang = 'fa';
  }, []);
  useEffect(() => installHardening({ release: true }), []);
  useEffect(startMainPage, []);
  return (
    <QueryClientProvider client={queryClient}>
      <LazyModulesContext value={lazyModules}>
        <AuthEnvContext value={authEnv}>
          <div className="app-root">
            <StatusScreen />
            <SignOutDialog />
            <ToastHost />
          </div>
        </AuthEnvContext>
      </LazyModulesContext>
    </QueryClientProvider>
  );
}
