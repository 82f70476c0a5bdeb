// The downloads store's wiring in the main page. The save-to-library and like seams here are
// the plain service calls with their bus announcements; the reactions feature, once present,
// replaces them (with its saving set and optimistic marks) through `downloads.configure`.
import { accountGeneration } from '../../api/account-generation';
import { emitAppEvent, onAppEvent, type AppEvent } from '../../api/app-events';
import { connectivity } from '../../api/connectivity';
import { api } from '../../api/service';
import type { Playlist } from '../../api/records';
import { ApiError } from '../../platform/errors';
import { invoke, listen } from '../../platform/bridge';
import { replaceToast, showToast } from '../../platform/toast';
import type { DownloadsPorts, SavingSet } from './downloads.store';

/** Ids of the playlists whose save to the library is in flight. */
function savingSet(): SavingSet & { add(id: string): void; delete(id: string): void } {
  const ids = new Set<string>();
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((listener) => listener());
  return {
    has: (id) => ids.has(id),
    add(id) {
      ids.add(id);
      changed();
    },
    delete(id) {
      if (ids.delete(id)) changed();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function defaultPorts(): DownloadsPorts {
  const saving = savingSet();
  return {
    bridge: { invoke, listen },
    api: api.library,
    generation: accountGeneration,
    online: connectivity.online,
    navigatorOnline: () => (typeof navigator === 'undefined' || typeof navigator.onLine !== 'boolean' ? true : navigator.onLine),
    onAppEvent,
    toast: showToast,
    replaceToast,
    now: Date.now,
    async saveToLibrary(playlist: Playlist, generation: number) {
      const id = String(playlist.id);
      saving.add(id);
      try {
        const copy = await api.library.addToLibrary(id);
        if (accountGeneration.isCurrent(generation)) {
          const like: AppEvent = { kind: 'like', type: 'playlist', id: playlist.id };
          emitAppEvent(like);
          emitAppEvent({ kind: 'synced', cause: like });
          emitAppEvent({ kind: 'playlist-created' });
        }
        return copy;
      } finally {
        saving.delete(id);
      }
    },
    saving,
    async like(playlist: Playlist) {
      const generation = accountGeneration.current();
      const like: AppEvent = { kind: 'like', type: 'playlist', id: playlist.id };
      emitAppEvent(like);
      try {
        // The service answers 400 when the playlist is liked already.
        await api.library.react('playlist', playlist.id, 'like').catch((err: unknown) => {
          if (!(err instanceof ApiError && err.status === 400)) throw err;
        });
      } catch (err) {
        if (accountGeneration.isCurrent(generation)) emitAppEvent({ kind: 'unlike', type: 'playlist', id: playlist.id });
        throw err;
      }
      if (accountGeneration.isCurrent(generation)) emitAppEvent({ kind: 'synced', cause: like });
    },
    isLiked: (playlist: Playlist) => playlist.liked === true,
    track: () => undefined,
    noteLibraryCopy: () => undefined,
    openPlaylist: () => undefined,
  };
}
