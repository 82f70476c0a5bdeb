// Usage analytics: what other features and the app shell may use.
//
// - `trackEvent(name, params)` (also `track`): queues one event; never fails, throws or waits.
//   Features record their own events with it (`download_start`, `update_shown`,
//   `update_click`, `update_notes_open`).
// - `startAnalytics({ router, auth, player })`: once at page start (the shell's
//   `startAnalytics` step). `router` is the app's data router, `auth` a store of {status} whose
//   listener gets the new and the previous state, `player` `playerViewSource(usePlayer)`. It
//   records `app_open`, `page_view`/`search` for the route at start and every change, `login`
//   and `play_start`.
// - `trackPageView(location)`: the same page views for a shell that reports routes itself; it
//   shares `startAnalytics`'s memory, so a route is never reported twice.
// - `flushEvents()`: sends what is queued now (before the page goes away).
export { flushEvents, startAnalytics, track, trackEvent, trackPageView } from './analytics';
export type { EventParams, ParamValue } from './event-queue';
export { playerViewSource, type AuthView, type PlayerView, type RouteLocation, type RouterSource, type StoreSource } from './wiring';
