import { QueryClientProvider } from '@tanstack/react-query';
import { useEffect, useLayoutEffect } from 'react';
import { accountLeave, api, apiClient, siteOrigin, type Artist } from '../api';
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
import { playerViewSource, startAnalytics } from '../features/analytics';
import { downloads } from '../features/downloads';
import { resetUnreadCount, startUnreadWatcher, useUnreadCount } from '../features/notifications';
import { flushPlayStatistics, mainPlayer, setOfflineTracksPort, setPlayerAccountPort, usePlayer, usePlayhead, warmUpAudio } from '../features/player';
import { NowPlayingBar, NowPlayingPanel, PlaybarExtras, PlayerContext, TransportControls } from '../features/player/components';
import { createPlayerShortcutHandler, installPlayerKeys } from '../features/player/keys';
import { playerPortFromStores, setPlayerPort } from '../features/player/port';
import { currentTrack } from '../features/player/queue';
import { currentWindow, openUrl } from '../platform/bridge';
import {
  appRouter,
  CaptionButtons,
  installPlayerShellWiring,
  installRootWiring,
  registerAccountReset,
  SignedInShell,
  startMainPage as startShell,
  watchWindowVisibility,
  type ShellPlayerView,
} from '../shell';
import { AccountButton } from '../shell/account-button';
import { BareTitleBar } from '../shell/caption-buttons';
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

const hasLines = (value: unknown) => Array.isArray(value) ? value.length > 0 : typeof value === 'string' && value.trim() !== '';

let lastView: ShellPlayerView = { track: null, hasQueue: false };
/** The layout's view of the player, kept as one object while nothing it shows changes. */
function usePlayerView(): ShellPlayerView {
  return usePlayer((s) => {
    const track = s.queue ? currentTrack(s.queue) : null;
    const image = track?.image ?? null;
    const lyrics = !track ? 'none' : hasLines(track.synced_lyrics) ? 'synced' : hasLines(track.lyrics) ? 'plain' : 'none';
    const hasQueue = s.queue !== null;
    const prev = lastView;
    const same = prev.hasQueue === hasQueue && (track ? prev.track?.image === image && prev.track.lyrics === lyrics : prev.track === null);
    if (!same) lastView = { track: track ? { image, lyrics } : null, hasQueue };
    return lastView;
  });
}

const signedInSlots = {
  captionButtons: CaptionButtons,
  avatar: AccountButton,
  useUnreadCount,
  playbarStart: NowPlayingBar,
  playbarCentre: TransportControls,
  playbarEnd: PlaybarExtras,
  nowPlaying: NowPlayingPanel,
  usePlayerView,
};

const handlePlayerShortcut = createPlayerShortcutHandler({
  player: () => usePlayer.getState(),
  playhead: () => usePlayhead.getState(),
  width: () => window.innerWidth,
});

/** The signed-in shell with the player's views and keys; the keys go with the shell. */
function PlayerShell() {
  useEffect(() => installPlayerKeys(handlePlayerShortcut), []);
  return (
    <PlayerContext value={mainPlayer}>
      <SignedInShell slots={signedInSlots} />
    </PlayerContext>
  );
}

let started = false;

/**
 * Page-wide start-up of the main window, once per page even under StrictMode's double effects.
 * The client's handlers are in place before the bootstrap's first request can meet a 401.
 */
function startMainPage(): void {
  if (started) return;
  started = true;
  apiClient.setHandlers({
    signedOut: (reason) => (reason === 'no-refresh-token' ? auth.markExpired() : auth.markSignedOut()),
  });
  registerAccountReset('closeSignOutDialog', closeSignOutDialog);
  // The player plays a completed download from the store, counts plays for the signed-in
  // account, and hands in its last statistics before that account's tokens go.
  setOfflineTracksPort((id) => downloads.isTrackOffline(id));
  setPlayerAccountPort(() => auth.currentAccount.getState().account);
  accountLeave.register(() => flushPlayStatistics());
  registerAccountReset('stopPlayer', () => usePlayer.getState().stop({ clear: true, resetMode: true }));
  setPlayerPort(playerPortFromStores(mainPlayer));
  warmUpAudio();
  // The saved queue comes back once the shell that plays it is there.
  let playerRestored = false;
  const restorePlayer = (status: string) => {
    if (status !== 'signedIn' || playerRestored) return;
    playerRestored = true;
    void usePlayer.getState().restore();
    // The tray, taskbar and media keys drive the restored player from here on.
    installPlayerShellWiring();
  };
  auth.store.subscribe((state) => restorePlayer(state.status));
  // The shell's start-up in its order; leaving the signed-in state runs its resets (the
  // generation moves, the caches and toasts go), so late answers of that account are dropped.
  startShell(auth.store, {
    startDownloads: () => void downloads.startListeners(),
    watchWindowVisibility: () => watchWindowVisibility(currentWindow()),
    startAnalytics: () => startAnalytics({ router: appRouter, auth: auth.store, player: playerViewSource(usePlayer) }),
    startUnreadWatcher: () => startUnreadWatcher(),
    resetUnreadCount,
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
  if (status === 'signedIn') return onboarding ? <ArtistChoice /> : <PlayerShell />;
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
  useEffect(() => installRootWiring({ auth: auth.store }), []);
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
