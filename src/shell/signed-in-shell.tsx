// What the root view mounts for a signed-in account past onboarding: the router over the route
// table, every screen inside the shell layout.
import { useMemo } from 'react';
import { RouterProvider } from 'react-router';
import { appNavigation, ShellRoutingContext, type ShellRouting } from './app-navigation';
import { ShellLayout } from './layout/shell-layout';
import { createNavigation } from './navigation';
import { appRouter, ShellFrameContext, type AppRouter } from './router/app-router';
import { ShellSlotsContext, type ShellSlots } from './slots';

export interface SignedInShellProps {
  slots?: ShellSlots;
  /** The page's router unless a test brings its own. */
  router?: AppRouter;
}

const noSlots: ShellSlots = {};

export function SignedInShell({ slots = noSlots, router = appRouter }: SignedInShellProps) {
  const routing = useMemo<ShellRouting>(
    () => ({ router, navigation: router === appRouter ? appNavigation : createNavigation(() => router) }),
    [router],
  );
  return (
    <ShellSlotsContext value={slots}>
      <ShellRoutingContext value={routing}>
        <ShellFrameContext value={ShellLayout}>
          <RouterProvider router={router} />
        </ShellFrameContext>
      </ShellRoutingContext>
    </ShellSlotsContext>
  );
}
