// The app shell: what the root view mounts, the page's router and navigation helpers, the
// start-up order, the account resets and the layout's store. Main page only.
import './app-shell.css';

export { SignedInShell, type SignedInShellProps } from './signed-in-shell';
export { appRouter, appRoutes, createAppRouter, type AppRouter } from './router/app-router';
export { comingSoonTitle, discoverHubs, screens, type ScreenName } from './router/screens';
export { entityPath, entityRouteTypes, sameEntityPath, type EntityRouteType } from './router/entity-path';
export { appNavigation, closeOverlays, goBack, goForward, leaveOverlaysThen, openEntityPath } from './app-navigation';
export { createNavigation, type Navigation, type NavigationRouter } from './navigation';
export { overlays, registerOverlay, useOverlayOpen, type OverlayHandle, type OverlayName } from './overlays';
export { withViewTransition } from './view-transition';
export { announcesQueryError, appQueryClient, createAppQueryClient, type QueryMeta } from './query-cache';
export {
  currentAccountResets,
  leavingSignedInResets,
  registerAccountReset,
  runAccountResets,
  signedOutResets,
  subscribeAccountResets,
  type AccountResetName,
  type AuthStatus,
  type AuthStatusSource,
} from './account-resets';
export { installRootWiring, startMainPage, type MainPageServices, type RootWiringOptions } from './start-main-page';
export { useShellPlayer, type LyricsKind, type RailSlotProps, type RecentSearchesSlotProps, type ShellPlayerView, type ShellSlots } from './slots';
export { focusTitleSearch } from './title-bar/title-search';
export {
  holdPanelUntilQueued,
  layoutStore,
  OVERLAY_PANEL_BELOW,
  PANEL_LIMITS,
  RAIL_LIMITS,
  SLIM_RAIL_BELOW,
  type PanelTab,
} from './layout/layout-store';
export { PlaybarSlot } from './layout/playbar-slot';
export { RegionBoundary } from './region-boundary';
