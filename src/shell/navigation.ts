// The navigation helpers every screen, menu and shortcut uses. In-app navigations leave the
// full-screen overlays first; navigations that come from outside the page (deep links, toast
// activation, shared links) close them at once.
import { overlays } from './overlays';
import { sameEntityPath } from './router/entity-path';
import { withViewTransition } from './view-transition';

/** What the helpers need of the router: navigation and the current location. */
export interface NavigationRouter {
  navigate(to: string | number, options?: { replace?: boolean }): unknown;
  readonly state: { location: { pathname: string; search: string } };
}

export interface Navigation {
  leaveOverlaysThen(action: () => void): void;
  closeOverlays(): void;
  goBack(): void;
  goForward(): void;
  openEntityPath(path: string): void;
  /** Navigates within the app, leaving the overlays first. */
  navigate(to: string, options?: { replace?: boolean }): void;
}

export function createNavigation(router: () => NavigationRouter, transition = withViewTransition): Navigation {
  const go = (to: string | number, options?: { replace?: boolean }) => {
    void router().navigate(to, options);
  };

  const closeOverlays = () => {
    overlays.close('fullPlayer');
    overlays.close('shorts');
  };

  const leaveOverlaysThen = (action: () => void) => {
    if (overlays.isOpen('fullPlayer') && !overlays.isOpen('shorts')) {
      transition(() => {
        overlays.close('fullPlayer');
        action();
      });
      return;
    }
    closeOverlays();
    action();
  };

  return {
    leaveOverlaysThen,
    closeOverlays,
    goBack() {
      if (overlays.isOpen('shorts')) overlays.close('shorts');
      else if (overlays.isOpen('fullPlayer')) overlays.back('fullPlayer');
      else go(-1);
    },
    goForward: () => go(1),
    openEntityPath(path) {
      leaveOverlaysThen(() => {
        const { pathname, search } = router().state.location;
        if (!sameEntityPath(pathname + search, path)) go(path);
      });
    },
    navigate: (to, options) => leaveOverlaysThen(() => go(to, options)),
  };
}
