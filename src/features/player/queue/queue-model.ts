// The play queue as a plain value. Every operation takes a queue and returns a new one (or the
// same object when nothing changes, or null); none mutates its arguments and none does I/O, so
// the player store can hold the queue as-is and compare by reference.
//
// The whole record is written to the `player` state file as JSON: the field names below are a
// stored format and must not be renamed.
//
// Invariants every operation keeps: `order` is a permutation of the item indices, and `index`
// is a valid position in `order` whenever `order` is non-empty (0 when it is empty).

export type TrackId = string;

export interface QueueArtist {
  readonly id: string;
  readonly name: string;
}

// The service's catalogue track record as received. Only the fields the player reads are named;
// the rest of the record rides along untouched (the operations are generic over the caller's
// own track type, so nothing is lost or retyped).
export interface QueueTrack {
  readonly id: TrackId;
  readonly title?: string;
  readonly artists?: readonly QueueArtist[];
  readonly image?: string | null;
  readonly duration?: number;
  readonly url?: string | null;
  readonly stats_url?: string | null;
  readonly has_video?: boolean;
  readonly image_color?: string | null;
  readonly synced_lyrics?: unknown;
  readonly lyrics?: unknown;
  readonly liked?: boolean;
}

export type QueueSourceType =
  | 'queue'
  | 'track'
  | 'home'
  | 'playlist'
  | 'list'
  | 'library'
  | 'search'
  | 'history'
  | 'discovery'
  | 'artist'
  | 'album';

// Where the tracks came from; `id` is null only for "queue" (tracks added to an empty player).
export interface QueueSource {
  readonly type: QueueSourceType;
  readonly id: string | null;
  readonly list?: 'album' | 'similar' | 'curated';
}

// How to fetch more tracks of the list the queue was started from.
export interface QueuePagination {
  readonly path: string;
  readonly query?: Readonly<Record<string, string | number | boolean>>;
  /** The last page fetched (pages are 1-based). */
  readonly page: number;
  readonly hasNext: boolean;
}

export type RepeatMode = 'off' | 'queue' | 'track';

export type PlayerStatus = 'idle' | 'loading' | 'playing' | 'paused' | 'reconnecting';

export interface PlayQueue<T extends QueueTrack = QueueTrack> {
  /** In the order they were added; never reordered. */
  readonly items: readonly T[];
  /** The play order: a permutation of the item indices. */
  readonly order: readonly number[];
  /** Position in `order` of the current track. */
  readonly index: number;
  readonly shuffle: boolean;
  readonly repeat: RepeatMode;
  readonly source: QueueSource | null;
  readonly pagination: QueuePagination | null;
  /** Present only once similar tracks were appended: ids that came from a similar-tracks list. */
  readonly similar?: readonly TrackId[];
}

export interface UpcomingEntry<T extends QueueTrack = QueueTrack> {
  readonly track: T;
  /** Position in `order`. */
  readonly pos: number;
}

/** A uniform random number in [0, 1). */
export type RandomSource = () => number;

const platformRandom: RandomSource = () => Math.random();

const REPEAT_CYCLE: Readonly<Record<RepeatMode, RepeatMode>> = { off: 'queue', queue: 'track', track: 'off' };

// Fewer than this many positions after the current one asks the continuation for more tracks.
const CONTINUATION_THRESHOLD = 3;

// Up to this position (seconds) "previous" goes back a track; past it, it restarts the track.
const RESTART_AFTER_SEC = 3;

const SIMILAR_PATH = /^tracks\/([^/]+)\/similar$/;

function range(n: number): number[] {
  return Array.from({ length: n }, (_, i) => i);
}

function isPosition(q: PlayQueue<QueueTrack>, pos: number): boolean {
  return Number.isInteger(pos) && pos >= 0 && pos < q.order.length;
}

function remainingAfterCurrent(q: PlayQueue<QueueTrack>): number {
  return q.order.length - 1 - q.index;
}

function similarPath(seedId: TrackId): string {
  // The id becomes one segment of an API path: encode it so that no id can reach another endpoint.
  return `tracks/${encodeURIComponent(seedId)}/similar`;
}

function seedOfSimilarPath(path: string): TrackId | null {
  const segment = SIMILAR_PATH.exec(path)?.[1];
  if (segment === undefined) return null;
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}

// Tracks of `tracks` whose id is not in `items` and not repeated earlier in `tracks`.
function newTracks<T extends QueueTrack>(items: readonly T[], tracks: readonly T[]): T[] {
  const seen = new Set(items.map((t) => t.id));
  const kept: T[] = [];
  for (const t of tracks) {
    if (seen.has(t.id)) continue;
    seen.add(t.id);
    kept.push(t);
  }
  return kept;
}

/** Fisher–Yates on a copy of `list`. */
export function shuffleList<E>(list: readonly E[], random: RandomSource = platformRandom): E[] {
  const out = [...list];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    const a = out[i] as E;
    out[i] = out[j] as E;
    out[j] = a;
  }
  return out;
}

/** A queue in the items' own order. An index outside the list is clamped onto it. */
export function createQueue<T extends QueueTrack>(
  items: readonly T[],
  index: number,
  source: QueueSource | null,
  pagination: QueuePagination | null,
): PlayQueue<T> {
  const last = Math.max(items.length - 1, 0);
  const start = Number.isInteger(index) ? Math.min(Math.max(index, 0), last) : 0;
  return {
    items: [...items],
    order: range(items.length),
    index: start,
    shuffle: false,
    repeat: 'off',
    source,
    pagination,
  };
}

export function currentTrack<T extends QueueTrack>(q: PlayQueue<T>): T | null {
  const item = q.order[q.index];
  return item === undefined ? null : (q.items[item] ?? null);
}

/** The track at the last position of the play order. */
export function lastTrack<T extends QueueTrack>(q: PlayQueue<T>): T | null {
  const item = q.order[q.order.length - 1];
  return item === undefined ? null : (q.items[item] ?? null);
}

/** Every entry after the current one, in play order. */
export function upcoming<T extends QueueTrack>(q: PlayQueue<T>): UpcomingEntry<T>[] {
  const out: UpcomingEntry<T>[] = [];
  for (let pos = q.index + 1; pos < q.order.length; pos++) {
    const track = q.items[q.order[pos] as number];
    if (track !== undefined) out.push({ track, pos });
  }
  return out;
}

export function queueHas(q: PlayQueue<QueueTrack>, id: TrackId): boolean {
  return q.items.some((t) => t.id === id);
}

/**
 * The next track. `auto` is true when the current track ended by itself: with repeat "track" the
 * same object comes back and the caller replays it. When the user asks, repeat "track" wraps like
 * repeat "queue". Null at the end of the queue.
 */
export function advance<T extends QueueTrack>(q: PlayQueue<T>, auto: boolean): PlayQueue<T> | null {
  if (auto && q.repeat === 'track') return q;
  if (q.index + 1 < q.order.length) return { ...q, index: q.index + 1 };
  if (q.repeat !== 'off' && q.order.length > 0) return { ...q, index: 0 };
  return null;
}

/** "Previous" at `positionSec` into the current track; `restart` tells the caller to seek to 0. */
export function stepBack<T extends QueueTrack>(
  q: PlayQueue<T>,
  positionSec: number,
): { q: PlayQueue<T>; restart: boolean } {
  if (positionSec > RESTART_AFTER_SEC) return { q, restart: true };
  if (q.index > 0) return { q: { ...q, index: q.index - 1 }, restart: false };
  if (q.repeat === 'queue' && q.order.length > 1) {
    return { q: { ...q, index: q.order.length - 1 }, restart: false };
  }
  return { q, restart: true };
}

/**
 * Shuffle on: the current track first, then every other item (played ones too) in random order.
 * Shuffle off: the items' own order, still on the same track.
 */
export function toggleQueueShuffle<T extends QueueTrack>(
  q: PlayQueue<T>,
  random: RandomSource = platformRandom,
): PlayQueue<T> {
  const current = q.order[q.index];
  if (q.shuffle) {
    return { ...q, shuffle: false, order: range(q.items.length), index: current ?? 0 };
  }
  const rest = shuffleList(
    range(q.items.length).filter((i) => i !== current),
    random,
  );
  return { ...q, shuffle: true, order: current === undefined ? rest : [current, ...rest], index: 0 };
}

export function nextRepeat<T extends QueueTrack>(q: PlayQueue<T>): PlayQueue<T> {
  return { ...q, repeat: REPEAT_CYCLE[q.repeat] };
}

/**
 * A fetched page of the queue's list: the tracks not yet queued are appended (shuffled among
 * themselves when the queue is shuffled) and `pagination` is replaced even when nothing was new.
 */
export function appendPage<T extends QueueTrack>(
  q: PlayQueue<T>,
  tracks: readonly T[],
  pagination: QueuePagination | null,
  random: RandomSource = platformRandom,
): PlayQueue<T> {
  const kept = newTracks(q.items, tracks);
  const added = kept.map((_, k) => q.items.length + k);
  const next: PlayQueue<T> = {
    ...q,
    items: [...q.items, ...kept],
    order: [...q.order, ...(q.shuffle ? shuffleList(added, random) : added)],
    pagination,
  };
  return q.similar === undefined ? next : { ...next, similar: [...q.similar, ...kept.map((t) => t.id)] };
}

/** "Add to queue": the tracks not yet queued go to the end of the play order, in the given order. */
export function appendTracks<T extends QueueTrack>(q: PlayQueue<T>, tracks: readonly T[]): PlayQueue<T> {
  const kept = newTracks(q.items, tracks);
  return {
    ...q,
    items: [...q.items, ...kept],
    order: [...q.order, ...kept.map((_, k) => q.items.length + k)],
  };
}

/**
 * "Play next": right after the current track come the named tracks that were already upcoming
 * (moved, in the call's order), then the others as new items (in the call's order), then the rest
 * of the upcoming entries. A track that is current or already played is queued again as a new item.
 */
export function insertNext<T extends QueueTrack>(q: PlayQueue<T>, tracks: readonly T[]): PlayQueue<T> {
  // A later upcoming occurrence of an id wins.
  const upcomingPos = new Map<TrackId, number>();
  for (const { track, pos } of upcoming(q)) upcomingPos.set(track.id, pos);

  const movedPos = new Set<number>();
  const moved: number[] = [];
  const added: T[] = [];
  for (const t of tracks) {
    const pos = upcomingPos.get(t.id);
    if (pos === undefined) {
      added.push(t);
      continue;
    }
    // Taken out of the map, so a second mention of the same id counts as new.
    upcomingPos.delete(t.id);
    movedPos.add(pos);
    moved.push(q.order[pos] as number);
  }

  const head = q.order.slice(0, q.index + 1);
  const rest = q.order.slice(q.index + 1).filter((_, k) => !movedPos.has(q.index + 1 + k));
  const next: PlayQueue<T> = {
    ...q,
    items: [...q.items, ...added],
    order: [...head, ...moved, ...added.map((_, k) => q.items.length + k), ...rest],
  };
  if (q.similar === undefined) return next;

  // Tracks the user placed no longer count as similar-track continuation.
  const currentId = currentTrack(q)?.id;
  const placed = new Set(added.map((t) => t.id).filter((id) => id !== currentId));
  return { ...next, similar: q.similar.filter((id) => !placed.has(id)) };
}

/**
 * Without the entry at `pos`. The same queue for a position outside `order`; null when it was the
 * only entry. Removing the current entry makes the following one current (the new last one when
 * it was last).
 */
export function removeAtPosition<T extends QueueTrack>(q: PlayQueue<T>, pos: number): PlayQueue<T> | null {
  if (!isPosition(q, pos)) return q;
  if (q.order.length === 1) return null;

  const item = q.order[pos] as number;
  const removedId = q.items[item]?.id;
  const items = q.items.filter((_, i) => i !== item);
  const order = q.order.filter((_, p) => p !== pos).map((i) => (i > item ? i - 1 : i));
  const index = pos < q.index ? q.index - 1 : Math.min(q.index, order.length - 1);
  const next: PlayQueue<T> = { ...q, items, order, index };

  if (q.similar === undefined || removedId === undefined || items.some((t) => t.id === removedId)) {
    return next;
  }
  return { ...next, similar: q.similar.filter((id) => id !== removedId) };
}

/** Moves one upcoming entry; anything touching the current or a played position is refused. */
export function moveUpcomingEntry<T extends QueueTrack>(
  q: PlayQueue<T>,
  from: number,
  to: number,
): PlayQueue<T> {
  if (from === to || !isPosition(q, from) || !isPosition(q, to)) return q;
  if (from <= q.index || to <= q.index) return q;
  const order = [...q.order];
  const [entry] = order.splice(from, 1);
  order.splice(to, 0, entry as number);
  return { ...q, order };
}

/** The list the queue came from has another page and fewer than 3 tracks follow the current one. */
export function wantsMorePages(q: PlayQueue<QueueTrack>): boolean {
  return (
    q.repeat === 'off' && q.pagination?.hasNext === true && remainingAfterCurrent(q) < CONTINUATION_THRESHOLD
  );
}

/** The list has run out and fewer than 3 tracks follow: time for the last track's similar tracks. */
export function wantsSimilar(q: PlayQueue<QueueTrack>): boolean {
  return (
    q.repeat === 'off' && q.pagination?.hasNext !== true && remainingAfterCurrent(q) < CONTINUATION_THRESHOLD
  );
}

/**
 * Page `page` of the similar tracks of `seedId`: the new tracks are appended and recorded in
 * `similar`, and the queue then pages through that similar-tracks list.
 */
export function appendSimilar<T extends QueueTrack>(
  q: PlayQueue<T>,
  tracks: readonly T[],
  seedId: TrackId,
  page: number,
  hasNext: boolean,
  random: RandomSource = platformRandom,
): PlayQueue<T> {
  return appendPage(
    { ...q, similar: q.similar ?? [] },
    tracks,
    { path: similarPath(seedId), page, hasNext },
    random,
  );
}

/**
 * Rebuilds `similar` for a restored queue that pages through a similar-tracks list: the items
 * after the seed track came from that list.
 */
export function deriveSimilar<T extends QueueTrack>(q: PlayQueue<T>): PlayQueue<T> {
  if (q.similar !== undefined || !q.pagination) return q;
  const seed = seedOfSimilarPath(q.pagination.path);
  if (seed === null) return q;
  const at = q.items.findIndex((t) => t.id === seed);
  if (at < 0) return q;
  return { ...q, similar: q.items.slice(at + 1).map((t) => t.id) };
}

export function isBusy(status: PlayerStatus): boolean {
  return status === 'playing' || status === 'loading';
}

/** Busy, or waiting to reconnect: the user expects sound. */
export function isActive(status: PlayerStatus): boolean {
  return isBusy(status) || status === 'reconnecting';
}

export interface PlaybackControls {
  readonly status: PlayerStatus;
  pause(): void;
  toggle(): void;
}

/**
 * The play/pause action of the tray and the taskbar: pauses while sound is expected (also while
 * reconnecting, where the store's own toggle would retry at once), else toggles.
 */
export function togglePlayback(player: PlaybackControls): void {
  if (isActive(player.status)) player.pause();
  else player.toggle();
}
