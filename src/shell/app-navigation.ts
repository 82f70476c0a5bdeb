// The navigation helpers bound to the page's router, and the context through which the
// shell's own components reach them (tests hand in a router of their own).
import { createContext, useContext } from 'react';
import { createNavigation, type Navigation } from './navigation';
import { appRouter, type AppRouter } from './router/app-router';

export const appNavigation = createNavigation(() => appRouter);

export const { leaveOverlaysThen, closeOverlays, goBack, goForward, openEntityPath } = appNavigation;

export interface ShellRouting {
  router: AppRouter;
  navigation: Navigation;
}

export const ShellRoutingContext = createContext<ShellRouting>({ router: appRouter, navigation: appNavigation });

export function useShellRouting(): ShellRouting {
  return useContext(ShellRoutingContext);
}
