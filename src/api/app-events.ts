// The page's bus of changes made to the user's data. A change is announced twice: as made
// (optimistically) and, once the service confirmed it, as `synced` with the change as cause.
import type { Id } from './ids';

export type AppEvent =
  | { kind: 'like' | 'unlike' | 'dislike' | 'undislike'; type: string; id: Id }
  | { kind: 'follow' | 'unfollow'; id: Id }
  | { kind: 'playlist-created' }
  | { kind: 'playlist-edited' | 'playlist-deleted' | 'playlist-private' | 'playlist-public'; id: Id }
  | { kind: 'track-removed'; playlistId: Id; trackId: Id }
  | { kind: 'user-unavailable'; id: Id }
  | { kind: 'synced'; cause: AppEvent };

export type AppEventListener = (event: AppEvent) => void;

const listeners = new Set<AppEventListener>();

/**
 * Calls every listener registered now, in registration order. The set is copied first, so a
 * listener may unsubscribe itself (or another) while being called; a listener that throws is
 * reported and the others still run.
 */
export function emitAppEvent(event: AppEvent): void {
  for (const listener of [...listeners]) {
    try {
      listener(event);
    } catch (err) {
      console.error(`app event listener failed on ${event.kind}`, err);
    }
  }
}

/** Registers a listener; returns the function that removes it. */
export function onAppEvent(listener: AppEventListener): () => void {
  const entry: AppEventListener = (event) => listener(event);
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}

/** Whether the library's lists must be fetched again after this event. */
export function affectsLibraryLists(event: AppEvent): boolean {
  switch (event.kind) {
    case 'playlist-created':
    case 'playlist-edited':
    case 'playlist-deleted':
      return true;
    case 'synced':
      return event.cause.kind !== 'track-removed' && event.cause.kind !== 'user-unavailable';
    default:
      return false;
  }
}
