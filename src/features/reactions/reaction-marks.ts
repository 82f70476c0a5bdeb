// The reaction marks every view reads: likes and dislikes by entity, follows by user. The store
// changes only through the app event bus, so one event (an optimistic press, a rollback, a
// change made in another view) moves every heart, menu entry and follow button at once.
import { create } from 'zustand';
import { onAppEvent, type AppEvent } from '../../api/app-events';
import type { Id } from '../../api/ids';

export interface ReactionMark {
  liked: boolean;
  disliked: boolean;
}

export interface ReactionMarksState {
  /** By type and id joined by ":". */
  marks: Readonly<Record<string, ReactionMark>>;
  /** By user id. */
  follows: Readonly<Record<string, boolean>>;
}

/** What a reaction needs of a record: its type and id, and the service's own marks. */
export interface Reactable {
  type: string;
  id: Id;
  liked?: unknown;
  disliked?: unknown;
}

export const markKey = (type: string, id: Id): string => `${type}:${String(id)}`;

export const reactionMarks = create<ReactionMarksState>(() => ({ marks: {}, follows: {} }));

const none: ReactionMark = { liked: false, disliked: false };

/** The mark a record carries: liked as sent; disliked only when it is not also liked. */
export function markOfRecord(record: Reactable): ReactionMark {
  const liked = record.liked === true;
  return { liked, disliked: !liked && record.disliked === true };
}

/** The mark after a reaction of this kind. */
export function applyReaction(mark: ReactionMark, kind: 'like' | 'unlike' | 'dislike' | 'undislike'): ReactionMark {
  switch (kind) {
    case 'like':
      return { liked: true, disliked: false };
    case 'dislike':
      return { liked: false, disliked: true };
    case 'unlike':
      return { liked: false, disliked: mark.disliked };
    case 'undislike':
      return { liked: mark.liked, disliked: false };
  }
}

function onEvent(event: AppEvent): void {
  switch (event.kind) {
    case 'follow':
    case 'unfollow': {
      const follows = { ...reactionMarks.getState().follows, [String(event.id)]: event.kind === 'follow' };
      reactionMarks.setState({ follows });
      return;
    }
    case 'like':
    case 'unlike':
    case 'dislike':
    case 'undislike': {
      const key = markKey(event.type, event.id);
      const { marks } = reactionMarks.getState();
      reactionMarks.setState({ marks: { ...marks, [key]: applyReaction(marks[key] ?? none, event.kind) } });
      return;
    }
    default:
      return;
  }
}

// One subscription for the life of the page.
onAppEvent(onEvent);

/** An entity's mark: the store's, else the one its record carries. */
export function reactionMarkOf(entity: Reactable): ReactionMark {
  return reactionMarks.getState().marks[markKey(entity.type, entity.id)] ?? markOfRecord(entity);
}

/** A user's follow state: the store's, else `fallback` (the profile's `is_following`). */
export function followingOf(userId: Id, fallback: boolean): boolean {
  return reactionMarks.getState().follows[String(userId)] ?? fallback;
}

export function useReactionMark(entity: Reactable): ReactionMark {
  const stored = reactionMarks((s) => s.marks[markKey(entity.type, entity.id)]);
  return stored ?? markOfRecord(entity);
}

export function useFollowing(userId: Id, fallback: boolean): boolean {
  return reactionMarks((s) => s.follows[String(userId)]) ?? fallback;
}

/** Empties the marks and follows (the sign-out sequence, through `resetReactions`). */
export function clearReactionMarks(): void {
  reactionMarks.setState({ marks: {}, follows: {} });
}
