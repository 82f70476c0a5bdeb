// Whether the service answers. Every transfer of the API client reports its outcome (a reply
// of any status is online, a transport failure offline); the watcher adds the window's own
// online and offline events and passes each change on to the offline downloader.
import { create } from 'zustand';
import { invoke } from '../platform/bridge';
import { offlineText } from '../platform/text';
import { showToast } from '../platform/toast';

export interface Connectivity {
  online: boolean;
}

function navigatorOnline(): boolean {
  return typeof navigator === 'undefined' || typeof navigator.onLine !== 'boolean' ? true : navigator.onLine;
}

/** The store; React components read it with `useConnectivity((s) => s.online)`. */
export const useConnectivity = create<Connectivity>(() => ({ online: navigatorOnline() }));

export const connectivity = {
  online: (): boolean => useConnectivity.getState().online,
  /** Updates the store only when the value changes. */
  setOnline(online: boolean): void {
    if (useConnectivity.getState().online !== online) useConnectivity.setState({ online });
  },
  subscribe: (listener: (online: boolean) => void): (() => void) =>
    useConnectivity.subscribe((state, previous) => {
      if (state.online !== previous.online) listener(state.online);
    }),
};

export interface ConnectivityWatcherOptions {
  /** Where the online and offline events come from; the window by default. */
  target?: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;
  /** Tells the offline downloader; `offline_set_online` by default. Failures are ignored. */
  tellDownloader?: (online: boolean) => Promise<unknown>;
  /** Shows the offline text; the toast service by default. */
  notifyOffline?: () => void;
}

/**
 * Installed once by the app shell at start; returns its removal. When the page starts offline
 * the downloader hears so at once; after that every change is passed on, and each change to
 * offline shows the offline toast.
 */
export function watchConnectivity(options: ConnectivityWatcherOptions = {}): () => void {
  const target = options.target ?? window;
  const tell = options.tellDownloader ?? ((online: boolean) => invoke('offline_set_online', { online }));
  const notifyOffline = options.notifyOffline ?? (() => showToast(offlineText));
  const send = (online: boolean) => {
    Promise.resolve()
      .then(() => tell(online))
      .catch(() => undefined);
  };

  const onOnline = () => connectivity.setOnline(true);
  const onOffline = () => connectivity.setOnline(false);
  target.addEventListener('online', onOnline);
  target.addEventListener('offline', onOffline);
  if (!connectivity.online()) send(false);
  const unsubscribe = connectivity.subscribe((online) => {
    send(online);
    if (!online) notifyOffline();
  });
  return () => {
    target.removeEventListener('online', onOnline);
    target.removeEventListener('offline', onOffline);
    unsubscribe();
  };
}
