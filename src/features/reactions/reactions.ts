// The user's reactions: like, dislike, follow, visibility (optimistic, rolled back on failure)
// and saving a playlist to the library (not optimistic). Each change is announced on the app
// event bus as made and, once the service confirmed it, as `synced` with the change as cause.
import { create } from 'zustand';
import { accountGeneration } from '../../api/account-generation';
import { emitAppEvent, type AppEvent } from '../../api/app-events';
import type { Id } from '../../api/ids';
import type { Playlist } from '../../api/records';
import type { ReactableType, Reaction } from '../../api/endpoints';
import { ApiError } from '../../platform/errors';
import { createOptimisticEngine, type OptimisticEngine } from './optimistic';
import { shareEntityWith, type Shareable, type ShareDeps } from './share';
import { applyReaction, clearReactionMarks, followingOf, markKey, reactionMarkOf, type Reactable, type ReactionMark } from './reaction-marks';

/** The service calls reactions make; `api.library` and `api.catalogue` fit. */
export interface ReactionEndpoints {
  library: {
    react(type: ReactableType, id: Id, reaction: Reaction): Promise<void>;
    addToLibrary(id: Id): Promise<Playlist | null>;
    makePlaylistPrivate(id: Id): Promise<void>;
    makePlaylistPublic(id: Id): Promise<void>;
  };
  catalogue: {
    follow(id: Id): Promise<void>;
    unfollow(id: Id): Promise<void>;
  };
}

export type Notify = (text: string) => void;

export interface ReactionDeps {
  endpoints: () => ReactionEndpoints;
  share: ShareDeps;
  generation?: typeof accountGeneration;
  emit?: (event: AppEvent) => void;
}

/** The service says "already so" with 400: for likes, dislikes and follows that is success. */
async function tolerant(call: Promise<void>): Promise<void> {
  try {
    await call;
  } catch (error) {
    if (error instanceof ApiError && error.status === 400) return;
    throw error;
  }
}

export function createReactions({ endpoints, share, generation = accountGeneration, emit = emitAppEvent }: ReactionDeps) {
  const engine: OptimisticEngine = createOptimisticEngine(generation);
  // Entities whose record said both liked and disliked and whose dislike was withdrawn since
  // sign-in: the withdrawal is not sent again.
  const repaired = new Set<string>();
  const saving = create<{ ids: ReadonlySet<string> }>(() => ({ ids: new Set() }));
  const setSaving = (id: string, on: boolean) => {
    const ids = new Set(saving.getState().ids);
    if (on) ids.add(id);
    else ids.delete(id);
    saving.setState({ ids });
  };

  function react(entity: Reactable, kind: Reaction, notify: Notify): Promise<void> {
    const key = markKey(entity.type, entity.id);
    return engine.run<ReactionMark>({
      key: `react:${key}`,
      read: () => reactionMarkOf(entity),
      perform: async (g) => {
        const event: AppEvent = { kind, type: entity.type, id: entity.id };
        emit(event);
        const { library } = endpoints();
        const type = entity.type as ReactableType;
        if (kind !== 'undislike' && entity.liked === true && entity.disliked === true && !repaired.has(key)) {
          await library.react(type, entity.id, 'undislike');
          if (generation.isCurrent(g)) repaired.add(key);
        }
        await tolerant(library.react(type, entity.id, kind));
        if (generation.isCurrent(g)) {
          if (kind === 'undislike') repaired.add(key);
          emit({ kind: 'synced', cause: event });
        }
        return (confirmed) => applyReaction(confirmed, kind);
      },
      restore: (wanted) => {
        const now = reactionMarkOf(entity);
        const at = (k: Reaction) => emit({ kind: k, type: entity.type, id: entity.id });
        if (wanted.liked) {
          if (!now.liked) at('like');
        } else if (wanted.disliked) {
          if (!now.disliked) at('dislike');
        } else {
          if (now.liked) at('unlike');
          if (now.disliked) at('undislike');
        }
      },
      notify,
    });
  }

  return {
    setLiked: (entity: Reactable, on: boolean, notify: Notify) => react(entity, on ? 'like' : 'unlike', notify),
    setDisliked: (entity: Reactable, on: boolean, notify: Notify) => react(entity, on ? 'dislike' : 'undislike', notify),

    setFollowing(userId: Id, on: boolean, notify: Notify): Promise<void> {
      const id = String(userId);
      return engine.run<boolean>({
        key: `follow:${id}`,
        read: () => followingOf(id, !on),
        perform: async (g) => {
          const event: AppEvent = { kind: on ? 'follow' : 'unfollow', id: userId };
          emit(event);
          const { catalogue } = endpoints();
          try {
            await tolerant(on ? catalogue.follow(userId) : catalogue.unfollow(userId));
          } catch (error) {
            // The profile page leaves a user who no longer exists.
            if (error instanceof ApiError && error.status === 404 && generation.isCurrent(g)) emit({ kind: 'user-unavailable', id: userId });
            throw error;
          }
          if (generation.isCurrent(g)) emit({ kind: 'synced', cause: event });
          return () => on;
        },
        restore: (following) => emit({ kind: following ? 'follow' : 'unfollow', id: userId }),
        notify,
      });
    },

    /**
     * Saves a playlist to the library; resolves with the user's copy when the service made one.
     * Nothing is shown before the answer, so a failure reaches the caller unchanged.
     */
    async saveToLibrary(playlist: Pick<Playlist, 'id'>, savedFor: number): Promise<Playlist | null> {
      const id = String(playlist.id);
      setSaving(id, true);
      try {
        const copy = await endpoints().library.addToLibrary(playlist.id);
        if (generation.isCurrent(savedFor)) {
          const event: AppEvent = { kind: 'like', type: 'playlist', id: playlist.id };
          emit(event);
          emit({ kind: 'synced', cause: event });
          emit({ kind: 'playlist-created' });
        }
        return copy;
      } finally {
        setSaving(id, false);
      }
    },

    setPlaylistPrivate(playlist: Pick<Playlist, 'id'>, makePrivate: boolean, notify: Notify): Promise<void> {
      const id = playlist.id;
      const eventOf = (priv: boolean): AppEvent => ({ kind: priv ? 'playlist-private' : 'playlist-public', id });
      return engine.run<boolean>({
        key: `visibility:${String(id)}`,
        read: () => !makePrivate,
        perform: async (g) => {
          const event = eventOf(makePrivate);
          emit(event);
          const { library } = endpoints();
          await (makePrivate ? library.makePlaylistPrivate(id) : library.makePlaylistPublic(id));
          if (generation.isCurrent(g)) emit({ kind: 'synced', cause: event });
          return () => makePrivate;
        },
        restore: (priv) => emit(eventOf(priv)),
        notify,
      });
    },

    /** Copies the entity's share text and notifies the outcome; never rejects. */
    shareEntity: (entity: Shareable, notify: Notify) => shareEntityWith(share, entity, notify),

    /** Makes the playlist public, then shares it; the publishing failure goes to the caller. */
    async publishAndShare(playlist: Pick<Playlist, 'id'> & { slug?: unknown }, notify: Notify): Promise<void> {
      const g = generation.current();
      await endpoints().library.makePlaylistPublic(playlist.id);
      if (!generation.isCurrent(g)) return;
      const event: AppEvent = { kind: 'playlist-public', id: playlist.id };
      emit(event);
      emit({ kind: 'synced', cause: event });
      await shareEntityWith(share, { ...playlist, type: 'playlist' }, notify);
    },

    isSavingToLibrary: (playlistId: Id): boolean => saving.getState().ids.has(String(playlistId)),
    useIsSavingToLibrary: (playlistId: Id): boolean => saving((s) => s.ids.has(String(playlistId))),

    /** Forgets the marks, follows and withdrawn dislikes of the account that signed out. */
    reset(): void {
      repaired.clear();
      clearReactionMarks();
    },

    pendingCount: () => engine.pendingCount(),
  };
}

export type Reactions = ReturnType<typeof createReactions>;
