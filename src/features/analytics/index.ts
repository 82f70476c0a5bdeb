// Usage analytics: what other features and the app shell may use.
export { flushEvents, startAnalytics, track, trackEvent, trackPageView } from './analytics';
export type { EventParams, ParamValue } from './event-queue';
export type { AuthView, PlayerView, RouteLocation, RouterSource, StoreSource } from './wiring';
