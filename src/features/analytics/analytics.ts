// The page's one event queue, wired to the shell: its HTTP client for pages, the state files
// and the app version. The collector's address and the stream's identifiers are build
// configuration; a build without them reports nothing.
import { siteOrigin } from '../../api/site';
import { fetch as shellFetch } from '../../platform/bridge/http';
import { appVersion } from '../../platform/bridge/plugins';
import { stateFiles } from '../../platform/native';
import { useSettings } from '../../store/settings.store';
import { loadClientId } from './client-id';
import { collectorSender } from './collector';
import { EventQueue, type EventParams } from './event-queue';
import { pageViewTracker, wireAnalytics, type AnalyticsWiring, type RouteLocation } from './wiring';

const config = __ANALYTICS__;

/** The page's start in whole seconds, fixed for the page's life. */
const sessionId = Math.floor(Date.now() / 1000);

let clientId: Promise<string> | undefined;
let version: Promise<string> | undefined;

const queue = new EventQueue({
  sessionId,
  // Sent unless the setting is exactly false.
  enabled: () => config !== null && useSettings.getState().analytics !== false,
  send: config
    ? collectorSender({
        config,
        fetch: (url, init) => shellFetch(url, init),
        clientId: () => (clientId ??= loadClientId(stateFiles, sessionId)),
        appVersion: () => (version ??= appVersion().catch(() => 'unknown')),
      })
    : async () => undefined,
});

/** Queues a usage event; never fails, throws or waits. */
export function trackEvent(name: string, params?: EventParams): void {
  queue.track(name, params);
}

/** The same as `trackEvent`. */
export const track = trackEvent;

/** Sends what is queued now. */
export function flushEvents(): Promise<void> {
  return queue.flush();
}

const reportRoute = pageViewTracker(trackEvent, siteOrigin);

/**
 * Reports a route change (`page_view`, and `search` on "/search" with a query); a repeat of the
 * same path and query is not reported. For a shell that does not hand its router to
 * `startAnalytics`.
 */
export function trackPageView(location: RouteLocation): void {
  reportRoute(location);
}

let wired = false;

/**
 * Installs the event wiring once per page (later calls do nothing): `app_open`, the page view
 * of the route at start and of every change, `login` and `play_start`.
 */
export function startAnalytics(sources: Pick<AnalyticsWiring, 'router' | 'auth' | 'player'>): void {
  if (wired) return;
  wired = true;
  wireAnalytics({ ...sources, track: trackEvent, origin: siteOrigin, pageView: reportRoute });
}
