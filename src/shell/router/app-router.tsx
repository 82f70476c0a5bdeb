// The route table of the signed-in screens and the page's one router. History lives in memory:
// the window's address never changes, and the history is gone when the page reloads.
import { createContext, useContext, type ComponentType } from 'react';
import { createMemoryRouter, Outlet, useParams, type RouteObject } from 'react-router';
import { isDiscoverHub, screens } from './screens';

/** The frame every route renders inside (the shell layout); routes render bare without one. */
export const ShellFrameContext = createContext<ComponentType | null>(null);

function RouteRoot() {
  const Frame = useContext(ShellFrameContext);
  return Frame ? <Frame /> : <Outlet />;
}

function DiscoverHubRoute() {
  const { hub } = useParams();
  if (!isDiscoverHub(hub)) return <screens.comingSoon />;
  return <screens.discoverHub key={hub} />;
}

const route = (path: string, Screen: ComponentType): RouteObject => ({ path, element: <Screen /> });

export function appRoutes(): RouteObject[] {
  return [
    {
      path: '/',
      element: <RouteRoot />,
      children: [
        { index: true, element: <screens.home /> },
        route('search', screens.search),
        route('library', screens.library),
        route('library/search', screens.librarySearch),
        route('notifications', screens.notifications),
        route('settings/notifications', screens.notificationSettings),
        route('list/:kind', screens.list),
        route('discover/user-playlists', screens.userPlaylists),
        { path: 'discover/:hub', element: <DiscoverHubRoute /> },
        route('history', screens.history),
        route('profile', screens.profile),
        route('edit-profile', screens.editProfile),
        route('settings', screens.settings),
        route('pair', screens.pair),
        route('artist/:id', screens.artist),
        route('album/:id', screens.album),
        route('track/:id', screens.track),
        route('playlist/:id', screens.playlist),
        route('user/:id', screens.user),
        route('whats-new', screens.whatsNew),
        route('*', screens.comingSoon),
      ],
    },
  ];
}

export type AppRouter = ReturnType<typeof createMemoryRouter>;

export function createAppRouter(initialPath = '/'): AppRouter {
  return createMemoryRouter(appRoutes(), { initialEntries: [initialPath] });
}

/** Every navigation of the main page goes through this one router. */
export const appRouter: AppRouter = createAppRouter();
