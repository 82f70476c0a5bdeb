// The events the page records by itself: app_open at start, page_view (and search) on route
// changes, login on a sign-in by code, play_start when a new track plays. The other events are
// recorded by their features through `trackEvent`.
import { currentTrack, type PlayQueue } from '../player/queue';
import type { EventParams } from './event-queue';
import { pageViewParams, searchTermOf } from './page-view';

export interface RouteLocation {
  pathname: string;
  /** The query with its "?", or empty. */
  search: string;
}

/** The router's part that is read: its state and its changes (a data router has both). */
export interface RouterSource {
  state: { location: RouteLocation };
  subscribe(listener: (state: { location: RouteLocation }) => void): () => void;
}

/** A store as zustand's `subscribe` gives it: the listener gets the new and the previous state. */
export interface StoreSource<S> {
  getState(): S;
  subscribe(listener: (state: S, previous: S) => void): () => void;
}

export interface AuthView {
  status: string;
}

export interface PlayerView {
  status: string;
  track: { id: string | number } | null;
  source: { type: string } | null;
}

export type Track = (name: string, params?: EventParams) => void;

/** The player as the wiring reads it: a store of {status, queue} (the player's own store fits). */
export function playerViewSource(store: StoreSource<{ status: string; queue: PlayQueue | null }>): StoreSource<PlayerView> {
  const view = (s: { status: string; queue: PlayQueue | null }): PlayerView => {
    const track = s.queue ? currentTrack(s.queue) : null;
    return { status: s.status, track: track ? { id: track.id } : null, source: s.queue?.source ?? null };
  };
  return {
    getState: () => view(store.getState()),
    subscribe: (listener) => store.subscribe((state, previous) => listener(view(state), view(previous))),
  };
}

/** Reports a route once per distinct path and query; the first call reports the route at start. */
export function pageViewTracker(track: Track, origin: string): (location: RouteLocation) => void {
  let last: string | undefined;
  return ({ pathname, search }) => {
    const key = `${pathname}${search}`;
    if (key === last) return;
    last = key;
    track('page_view', pageViewParams(pathname, origin));
    const term = searchTermOf(pathname, search);
    if (term !== undefined) track('search', { search_term: term });
  };
}

export interface AnalyticsWiring {
  router: RouterSource;
  auth: StoreSource<AuthView>;
  player: StoreSource<PlayerView>;
  track: Track;
  /** The page-location origin. */
  origin: string;
  /** Reports route changes; a fresh `pageViewTracker` unless one is shared with other callers. */
  pageView?: (location: RouteLocation) => void;
}

/** Installs the event wiring; returns its removal. */
export function wireAnalytics({ router, auth, player, track, origin, pageView = pageViewTracker(track, origin) }: AnalyticsWiring): () => void {
  track('app_open');
  pageView(router.state.location);
  const offRouter = router.subscribe((state) => pageView(state.location));

  // A session restored at start passes from "loading", never from "signedOut".
  const offAuth = auth.subscribe((state, previous) => {
    if (previous.status === 'signedOut' && state.status === 'signedIn') track('login', { method: 'otp' });
  });

  let lastTrackId: string | undefined;
  const onPlayer = (state: PlayerView) => {
    if (state.status !== 'playing' || !state.track) return;
    const id = String(state.track.id);
    if (id === lastTrackId) return;
    lastTrackId = id;
    track('play_start', { track_id: id, source_type: state.source?.type });
  };
  onPlayer(player.getState());
  const offPlayer = player.subscribe((state) => onPlayer(state));

  return () => {
    offRouter();
    offAuth();
    offPlayer();
  };
}
